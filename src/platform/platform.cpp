#include "platform/platform.h"

#include <cstdlib>

namespace tival::platform {
namespace {
Platform* installed = nullptr;
}  // namespace

void install(Platform& platform) { installed = &platform; }

Platform& current() {
  if (installed == nullptr) std::abort();  // a programming error: main installs first
  return *installed;
}

}  // namespace tival::platform
