// Files on a POSIX file system, found whatever the letter case of each path part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tival::platform::posix {

// The cause for an errno of open(); on_directory_part when a directory of the path, not
// the file itself, was being looked up.
FileError cause_for_open_errno(int error_number, bool on_directory_part);
// The cause for an errno of read() or close().
FileError cause_for_io_errno(int error_number);

// The entry of directory_fd named like part, letter case aside: the exact spelling
// first, otherwise the matching names in byte order, the first of them.
std::optional<std::string> find_entry(int directory_fd, std::string_view part);

class PosixFileSystem final : public FileSystem {
 public:
  std::variant<std::unique_ptr<File>, FileError> open_read(std::string_view path) override;
};

}  // namespace tival::platform::posix
