// Reading and writing the tool's files so that odd inputs and failed writes lose nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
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

// Writes the bytes to a temporary file in the folder of path, flushes it to the disk and
// renames it over path only when all is written; nothing else is left behind on
// failure. Without replace an existing path is refused; path must be a regular file
// when it exists.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace);

}  // namespace tival::pic
