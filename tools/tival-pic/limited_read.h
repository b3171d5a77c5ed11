// Reading a file of bounded size, refusing what is not a regular file without reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tival::pic {

struct LimitedRead {
  std::vector<std::uint8_t> bytes;  // at most max_bytes
  bool longer = false;              // the file has more than max_bytes
};

// Up to max_bytes of a regular file; a directory, device or FIFO is refused without
// being read, and a file is never read past max_bytes + 1. A FileFailure names the file.
LimitedRead read_regular_file(const std::string& path, std::size_t max_bytes);

}  // namespace tival::pic
