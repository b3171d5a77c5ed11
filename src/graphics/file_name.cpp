#include "graphics/file_name.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tival::graphics {
namespace {

using services::Error;

constexpr std::array<std::string_view, 9> device_names{
    "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
constexpr std::string_view forbidden_chars = "\"+,:;<=>[]|";

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_case(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upper);
  return result;
}

constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

bool names_device(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  const std::string head = upper_case(name.substr(0, 4));
  return std::find(device_names.begin(), device_names.end(), head) != device_names.end();
}

bool has_forbidden_char(std::string_view path) {
  return std::any_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 || forbidden_chars.find(c) != std::string_view::npos;
  });
}

std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > begin) parts.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

bool is_bad_part(std::string_view part) {
  if (part == "." || part == "..") return false;
  if (part.front() == '.') return true;
  return std::count(part.begin(), part.end(), '.') > 1;
}

}  // namespace

std::variant<ResolvedName, Error> resolve_file_name(std::string_view name) {
  if (name.empty()) return Error::BadFileNameOrNumber;
  if (names_device(name)) return Error::IllegalFunctionCall;

  ResolvedName resolved;
  std::string_view path = name;
  if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) {
    resolved.drive = upper(path[0]);
    path.remove_prefix(2);
  }
  if (has_forbidden_char(path)) return Error::BadFileName;

  const std::vector<std::string_view> written = split_parts(path);
  if (!written.empty() && written.back().find_first_of("*?") != std::string_view::npos) {
    return Error::BadFileName;
  }
  std::vector<std::string_view> parts;
  for (std::string_view part : written) {
    if (is_bad_part(part)) return Error::BadFileName;
    if (part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return Error::BadFileName;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  resolved.full_path = "C:\\";
  resolved.full_path[0] = resolved.drive;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      resolved.full_path += '\\';
      resolved.lookup_path += '/';
    }
    resolved.full_path += upper_case(parts[i]);
    resolved.lookup_path += parts[i];
  }
  if (resolved.full_path.size() > max_resolved_path_chars) return Error::BadFileName;
  if (resolved.lookup_path.empty()) resolved.lookup_path = ".";
  return resolved;
}

}  // namespace tival::graphics
