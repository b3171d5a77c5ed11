// A failure of the tool's file work, in words that name the file.
#pragma once

#include <stdexcept>
#include <string>

namespace tival::pic {

struct FileFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws "NAME: what", the name quoted as every name the tool shows.
[[noreturn]] void fail_file(const std::string& path, const std::string& what);
// Throws "NAME: " and the words of the error number.
[[noreturn]] void fail_file_errno(const std::string& path, int error_number);

}  // namespace tival::pic
