#include "programs/own_show.h"

#include <strings.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace tival::programs {
namespace {

// An absolute path set in the variable; the XDG rules ignore a relative one.
std::optional<std::string> absolute(const Environment& environment, std::string_view name) {
  auto value = environment(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::string executable_folder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : exe.parent_path().string();
}

}  // namespace

std::optional<std::string> own_show_folder(const Environment& environment) {
  if (const auto data = absolute(environment, "XDG_DATA_HOME")) return *data + "/tival";
  if (const auto home = absolute(environment, "HOME")) return *home + "/.local/share/tival";
  return std::nullopt;
}

bool holds_picture_set(const std::string& folder) {
  constexpr std::array<const char*, 4> names{"tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"};
  std::array<bool, 4> found{};
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::error_code kind_error;
      if (::strcasecmp(name.c_str(), names[k]) == 0 && it->is_regular_file(kind_error)) {
        found[k] = true;
      }
    }
  }
  return found == std::array<bool, 4>{true, true, true, true};
}

std::string installed_demo_folder() {
  const std::string here = executable_folder();
  std::string installed = here + "/../share/tival/demo";
  std::error_code error;
  if (std::filesystem::is_directory(installed, error)) return installed;
  const std::string built = here + "/../generated/demo";
  return std::filesystem::is_directory(built, error) ? built : installed;
}

std::string folder_to_show(const Environment& environment) {
  const auto own = own_show_folder(environment);
  if (own && holds_picture_set(*own)) return *own;
  return installed_demo_folder();
}

}  // namespace tival::programs
