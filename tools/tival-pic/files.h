// Reading and writing the tool's files so that odd inputs and failed writes lose nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tival::pic {

// A failure in words, naming the file.
struct FileFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LimitedRead {
  std::vector<std::uint8_t> bytes;  // at most max_bytes
  bool longer = false;              // the file has more than max_bytes
};

// Up to max_bytes of a regular file; a directory, device or FIFO is refused without
// being read, and a file is never read past max_bytes + 1.
LimitedRead read_regular_file(const std::string& path, std::size_t max_bytes);

// The name by which -o means standard output.
inline constexpr std::string_view standard_output_name = "-";

// Writes the bytes to a temporary file in the folder of path, flushes it to the disk and
// renames it over path only when all is written; nothing else is left behind on
// failure. Without replace an existing file is refused. A symbolic link is followed,
// never replaced: the file it ends at is written the same way in its own folder, or
// made when it does not exist yet. What is not a regular file (a character device, a
// pipe) is written into, every write checked; a directory or disk device is refused, and
// so is a terminal. "-" is standard output.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace);

struct FileToWrite {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// Writes the files as one: all of them in place, or (after any failure) none changed.
// Each must be a regular file or a new one.
void write_files_atomically(const std::vector<FileToWrite>& files, bool replace);

}  // namespace tival::pic
