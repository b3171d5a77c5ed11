#include "check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "files.h"
#include "graphics/image_kind.h"
#include "graphics/image_store.h"
#include "set_journal.h"
#include "show_folder.h"
#include "text/quote.h"

namespace tival::pic {
namespace {

std::string lower_file_name(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return name;
}

std::string extension_of(std::string_view kind) {
  if (kind == "JPEG") return "jpg";
  if (kind == "HEIF") return "heic";
  if (kind == "TIFF") return "tif";
  std::string extension(kind);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return extension;
}

// What to say of an image given where a picture file belongs, and how to make one.
std::string image_in_place(const std::string& path, std::string_view kind) {
  const std::string shown = text::quoted_name(path);
  const std::string name = lower_file_name(path);
  std::string target = "tival.gr0";
  for (int k = 0; k < 4; ++k) {
    if (name == "tival.gr" + std::to_string(k)) target = name;
  }
  const std::string article = kind == "AVIF" ? "an " : "a ";
  const std::string said = shown + " is " + article + std::string(kind) +
                           " image, not a picture file: make one with tival-pic make ";
  if (name != target) return said + shown + " -o " + target;
  // Made from itself it would be refused: the image needs a name of its own first.
  const std::string renamed = "photo." + extension_of(kind);
  return said + renamed + " -o " + target + " (after renaming it to " + renamed + ")";
}

// How many of the file's first bytes the loader reads: the header, then the declared
// payload length cut to the store's size.
std::size_t read_extent(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t header_bytes = 7;
  if (bytes.size() < header_bytes) return bytes.size();
  const std::size_t declared = bytes[5] | static_cast<std::size_t>(bytes[6]) << 8U;
  return header_bytes + std::min(declared, graphics::store_bytes);
}

}  // namespace

std::array<int, 2> corner_for(const std::string& path) {
  const std::string name = lower_file_name(path);
  constexpr std::array<std::array<int, 2>, 4> corners{{{0, 0}, {160, 0}, {0, 100}, {160, 100}}};
  for (std::size_t k = 0; k < corners.size(); ++k) {
    if (name.ends_with(".gr" + std::to_string(k))) return corners[k];
  }
  return corners[3];
}

Judgement judge_picture_file(const std::string& path, std::array<int, 2> corner,
                             std::span<std::uint8_t> store) {
  LimitedRead read;
  try {
    read = read_regular_file(path, max_picture_file_bytes);
  } catch (const FileFailure& failure) {
    return {{}, failure.what(), {}};
  }
  // The store is changed only when the file passes, as the show goes on only then.
  std::vector<std::uint8_t> trial(store.begin(), store.end());
  Judgement judgement{
      graphics::check_picture_file(read.bytes, corner[0], corner[1], trial), {}, {}};
  auto& report = judgement.report;
  const std::string_view kind = graphics::image_kind(
      std::span(read.bytes).first(std::min<std::size_t>(read.bytes.size(), 16)));
  if (!kind.empty() && !report.faults.empty()) {
    judgement.refusal = image_in_place(path, kind);
    return judgement;
  }
  if (!kind.empty())
    report.notes.push_back("it is " + std::string(kind) + " image data all the same");
  if (read.longer) {
    std::erase_if(report.notes, [](const std::string& note) {
      return note.ends_with("after the payload are ignored");
    });
    report.notes.push_back("the file is longer than the " + std::to_string(max_picture_file_bytes) +
                           " bytes a picture file can hold; the show reads only its header and "
                           "payload");
  }
  if (report.faults.empty()) std::copy(trial.begin(), trial.end(), store.begin());
  judgement.read_bytes = std::move(read.bytes);
  judgement.read_bytes.resize(
      std::min(judgement.read_bytes.size(), read_extent(judgement.read_bytes)));
  return judgement;
}

graphics::PictureFileReport playable(const std::string& path, std::array<int, 2> corner,
                                     std::span<std::uint8_t> store) {
  Judgement judgement = judge_picture_file(path, corner, store);
  if (judgement.refusal) throw Failure{*judgement.refusal};
  if (!judgement.report.faults.empty()) {
    throw Failure{text::quoted_name(path) + ": " + judgement.report.faults.front()};
  }
  return std::move(judgement.report);
}

namespace {

bool print_judgement(const std::string& path, const Judgement& judgement, std::ostream& out) {
  if (judgement.refusal) {
    out << *judgement.refusal << '\n';
    return false;
  }
  const std::string shown = text::quoted_name(path);
  const auto& report = judgement.report;
  if (report.faults.empty()) out << shown << ": shows\n";
  for (const auto& fault : report.faults) out << shown << ": " << fault << '\n';
  for (const auto& note : report.notes) out << shown << ": note: " << note << '\n';
  return report.faults.empty();
}

}  // namespace

bool check_file(const std::string& path, std::ostream& out) {
  return print_judgement(path, judge_picture_file(path, corner_for(path)), out);
}

bool check_folder(const std::string& directory, std::ostream& out) {
  const ShowFolder folder(directory);
  if (!folder.is_open()) {
    out << text::quoted_name(directory) << ": " << std::strerror(folder.open_errno()) << '\n';
    return false;
  }
  // The store as the wall leaves it after each load, from zero bytes at start.
  std::vector<std::uint8_t> store(graphics::store_bytes, 0);
  bool all_show = true;
  // A set whose writing was ended midway may have left a mix of two sets.
  if (const auto interrupted = interrupted_set_note(directory)) {
    out << interrupted->line << '\n';
    all_show = !interrupted->fails;
  }
  for (std::size_t k = 0; k < show_file_count; ++k) {
    const auto path = folder.find(k);
    if (!path) {
      out << text::quoted_name(folder.asked_path(k))
          << ": missing; the show would stop with \"File not found\"\n";
      all_show = false;
      continue;
    }
    all_show = print_judgement(
                   *path, judge_picture_file(*path, corner_for(show_file_name(k)), store), out) &&
               all_show;
  }
  return all_show;
}

int run_check(const Arguments& args) {
  const std::vector<std::string> paths =
      args.positional.empty() ? std::vector<std::string>{"."} : args.positional;
  bool all_show = true;
  for (const std::string& path : paths) {
    struct stat info {};
    const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    all_show = (folder ? check_folder(path, std::cout) : check_file(path, std::cout)) && all_show;
  }
  return all_show ? 0 : exit_failure;
}

}  // namespace tival::pic
