#include "make_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "files.h"
#include "frames.h"
#include "graphics/picture_file.h"
#include "pictures/demo.h"
#include "programs/own_show.h"
#include "set_journal.h"
#include "show_folder.h"

namespace tival::pic {
namespace {

Conversion conversion_of(const Arguments& args) {
  const std::string fit_name = args.options.contains("--fit") ? args.options.at("--fit") : "pad";
  const std::string dither_name =
      args.options.contains("--dither") ? args.options.at("--dither") : "floyd-steinberg";
  Conversion conversion;
  if (fit_name == "crop") {
    conversion.fit = pictures::Fit::Crop;
  } else if (fit_name != "pad") {
    throw UsageError{"--fit must be pad or crop"};
  }
  if (dither_name == "none") {
    conversion.dither = pictures::Dither::None;
  } else if (dither_name == "ordered") {
    conversion.dither = pictures::Dither::Ordered;
  } else if (dither_name != "floyd-steinberg") {
    throw UsageError{"--dither must be none, ordered or floyd-steinberg"};
  }
  return conversion;
}

std::vector<std::vector<std::uint8_t>> made_files(const std::vector<std::string>& images,
                                                  Conversion conversion) {
  auto made = make_picture_files(images, conversion);
  if (auto* error = std::get_if<std::string>(&made)) throw Failure{std::move(*error)};
  return std::move(std::get<0>(made));
}

}  // namespace

int run_make(const Arguments& args) {
  if (args.positional.empty() || args.positional.size() > 2) {
    throw UsageError{"make needs one image, or BASE and ALT images"};
  }
  const std::string output = required_output(args);
  const Conversion conversion = conversion_of(args);
  refuse_overwriting_inputs(output, args.positional);
  const auto files = made_files({args.positional.front(), args.positional.back()}, conversion);
  write_file(output, files.front(), args.force);
  return 0;
}

namespace {

// The four names the show would find in the folder, in whatever letter case they are
// there already; a folder that is not there yet is made later.
std::vector<FileToWrite> set_files_in(const std::string& directory) {
  struct stat info {};
  const bool exists = ::stat(directory.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) throw Failure{shown(directory) + ": " + std::strerror(errno)};
  if (exists && !S_ISDIR(info.st_mode)) {
    throw Failure{shown(directory) + ": is not a folder"};
  }
  const ShowFolder folder(directory);
  std::vector<FileToWrite> files(show_file_count);
  for (std::size_t k = 0; k < files.size(); ++k) {
    files[k].path = folder.find(k).value_or(folder.asked_path(k));
  }
  return files;
}

// -o's folder, the own show's with --own-show, else the current one.
std::string set_folder(const Arguments& args) {
  const auto found = args.options.find("-o");
  if (!args.own_show) return found == args.options.end() ? "." : found->second;
  if (found != args.options.end())
    throw UsageError{"-o and --own-show each name the folder: give one"};
  const auto own =
      programs::own_show_folder([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      });
  if (!own) {
    throw Failure{
        "--own-show: neither XDG_DATA_HOME nor HOME is an absolute path, so there is no "
        "folder for your own show; give one with -o"};
  }
  return *own;
}

// set with no image: a set whose writing into the folder was ended midway put right, in
// silence as every write that succeeds; check tells whether one was there.
int put_right_set(const std::string& directory) {
  try {
    const FolderLock lock(directory, true);
    put_right_interrupted_set(directory, system_file_operations());
  } catch (const FileFailure& failure) {
    throw Failure{failure.what()};
  }
  return 0;
}

}  // namespace

// Four images, one a quarter for both frames, or eight, base and alternate a quarter.
int run_set(const Arguments& args) {
  const std::size_t count = args.positional.size();
  const std::string directory = set_folder(args);
  if (count == 0) return put_right_set(directory);
  if (count != 4 && count != 8) {
    throw UsageError{"set needs 4 images (one a quarter) or 8 (base and alternate a quarter)"};
  }
  const Conversion conversion = conversion_of(args);
  std::vector<FileToWrite> files = set_files_in(directory);
  for (const auto& file : files) {
    struct stat there {};
    if (!args.force && ::lstat(file.path.c_str(), &there) == 0) {
      throw Failure{shown(file.path) + ": exists already (use --force to replace it)"};
    }
    refuse_overwriting_inputs(file.path, args.positional);
  }
  std::vector<std::string> images;
  for (const std::string& image : args.positional) {
    images.push_back(image);
    if (count == 4) images.push_back(image);
  }
  auto made = made_files(images, conversion);
  for (std::size_t k = 0; k < files.size(); ++k) files[k].bytes = std::move(made[k]);
  // A folder that is not there yet is made now that every image has been read, and
  // removed again when the files cannot be written.
  std::error_code error;
  const bool made_folder = std::filesystem::create_directories(directory, error);
  if (error) throw Failure{shown(directory) + ": " + error.message()};
  try {
    write_files_atomically(files, args.force);
  } catch (const FileFailure& failure) {
    if (made_folder) std::filesystem::remove(directory, error);
    throw Failure{failure.what()};
  }
  return 0;
}

int run_demo(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"demo takes at most one directory"};
  const std::string directory = args.positional.empty() ? "." : args.positional[0];
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw Failure{shown(directory) + ": " + error.message()};
  const auto scenes = pictures::demo_scenes();
  std::vector<FileToWrite> files(scenes.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    files[k].path = directory + "/" + show_file_name(k);
    std::error_code ignored;
    if (!args.force &&
        std::filesystem::exists(std::filesystem::symlink_status(files[k].path, ignored))) {
      throw Failure{shown(files[k].path) + ": exists already (use --force to replace it)"};
    }
    files[k].bytes = graphics::encode_picture_file(scenes[k].base, scenes[k].alternate);
  }
  // All four or none: no half set.
  try {
    write_files_atomically(files, args.force);
  } catch (const FileFailure& failure) {
    throw Failure{failure.what()};
  }
  return 0;
}

}  // namespace tival::pic
