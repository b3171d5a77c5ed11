#include "show_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/posix/posix_files.h"

namespace tival::pic {

std::string show_file_name(std::size_t quarter) { return "tival.gr" + std::to_string(quarter); }

ShowFolder::ShowFolder(std::string path)
    : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_.valid()) open_errno_ = errno;
}

std::optional<std::string> ShowFolder::find(std::size_t quarter) const {
  if (!fd_.valid()) return std::nullopt;
  const auto found = platform::posix::find_entry(fd_.get(), show_file_name(quarter));
  if (!found) return std::nullopt;
  return (std::filesystem::path(path_) / *found).string();
}

std::string ShowFolder::asked_path(std::size_t quarter) const {
  return (std::filesystem::path(path_) / show_file_name(quarter)).string();
}

}  // namespace tival::pic
