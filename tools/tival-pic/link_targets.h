// Where a write to a name lands once its symbolic links are followed: links are written
// through and kept, never replaced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tival::pic {

struct Target {
  enum class Kind : std::uint8_t { NewFile, RegularFile, Stream };
  Kind kind = Kind::NewFile;
  std::string final_path;  // the file itself, for a new or regular file
  mode_t mode = 0;         // of an existing regular file
  dev_t device = 0;        // of an existing regular file
  ino_t inode = 0;
};

// What path is: a new file (nothing there, or a link to a name that does not exist yet),
// a regular file (perhaps through links: the last name of the chain) or a stream to write
// into (a device, a pipe, a link that the chain cannot name such as a descriptor of a
// deleted file). A directory, a disk device and a loop of links are refused in words.
Target resolve_target(const std::string& path);

}  // namespace tival::pic
