/*
 * Puts the quoted file name before the reason and throws both as one FileFailure; errno values
 * become words first.
 */
#include "file_failure.h"

#include <cstring>

#include "text/quote.h"

namespace tival::pic {

void fail_file(const std::string& path, const std::string& what) {
  throw FileFailure(text::quoted_name(path) + ": " + what);
}

void fail_file_errno(const std::string& path, int error_number) {
  fail_file(path, std::strerror(error_number));
}

}  // namespace tival::pic
