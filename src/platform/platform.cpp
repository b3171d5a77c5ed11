#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tival::platform {
namespace {
Platform* installed = nullptr;
}  // namespace

void StandardStreams::write_error_line(std::string_view line) {
  const std::string whole = std::string(line) + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

void install(Platform& platform) { installed = &platform; }

Platform& current() {
  if (installed == nullptr) std::abort();  // a programming error: main installs first
  return *installed;
}

}  // namespace tival::platform
