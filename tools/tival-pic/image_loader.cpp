// The functions of image_io.h for tival-pic itself: each loads the image module on its
// first call, from beside the executable (a build) or ../lib/tival (an install).
#include <dlfcn.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "ending_signals.h"
#include "image_module.h"
#include "jpeg_reader.h"

namespace tival::pic {
namespace {

// The folder of the executable, with its slash.
std::string executable_folder() {
  std::string exe(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= exe.size()) return {};
  exe.resize(static_cast<std::size_t>(length));
  return exe.substr(0, exe.rfind('/') + 1);
}

// The JPEG module's functions, or none when it cannot be loaded: the image library
// then reads every JPEG, as it reads every other image.
const JpegFunctions* jpeg_functions() {
  static const JpegFunctions* loaded = []() -> const JpegFunctions* {
    const std::string folder = executable_folder();
    for (const std::string& path :
         {folder + jpeg_module_name, folder + "../lib/tival/" + jpeg_module_name}) {
      if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto entry = reinterpret_cast<JpegEntry>(::dlsym(module, jpeg_entry_name))) {
          return entry();
        }
      }
    }
    return nullptr;
  }();
  return loaded;
}

const ImageFunctions& functions() {
  static const ImageFunctions* loaded = [] {
    const std::string folder = executable_folder();
    bool short_of_memory = false;
    for (const std::string& path :
         {folder + image_module_name, folder + "../lib/tival/" + image_module_name}) {
      if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto entry = reinterpret_cast<ImageEntry>(::dlsym(module, image_entry_name))) {
          return entry();
        }
      } else if (const char* error = ::dlerror()) {
        const std::string_view text(error);
        short_of_memory = short_of_memory || text.find("allocate memory") != text.npos ||
                          text.find("map") != text.npos;
      }
    }
    // A module that is there but cannot be mapped: the address space is used up.
    if (short_of_memory) throw std::bad_alloc();
    throw std::runtime_error(std::string("the image module ") + image_module_name +
                             " cannot be loaded: reinstall tival-pic");
  }();
  return *loaded;
}

}  // namespace

// Each call holds the ending signals off on this thread, so that every thread the library
// starts meanwhile is born with them blocked and a signal is taken on the main thread
// only, once the call returns.

void start_image_library(const char* program) {
  const HeldSignals held;
  functions().start_image_library(program);
}

// A plain JPEG is read by the JPEG library alone; the image library reads the rest, and
// says why an image cannot be read.
Decoded decode_image(std::span<const std::uint8_t> bytes, pictures::Fit fit,
                     const std::string& name) {
  const HeldSignals held;
  if (const JpegFunctions* jpeg = jpeg_functions()) {
    if (auto image = jpeg->read_bytes(bytes, fit)) return *std::move(image);
  }
  return functions().decode_image(bytes, fit, name);
}

Decoded decode_image_file(const std::string& path, pictures::Fit fit) {
  const HeldSignals held;
  if (const JpegFunctions* jpeg = jpeg_functions()) {
    if (auto image = jpeg->read_file(path.c_str(), fit)) return *std::move(image);
  }
  return functions().decode_image_file(path, fit);
}

std::vector<std::uint8_t> encode_png(const pictures::RgbImage& image) {
  const HeldSignals held;
  return functions().encode_png(image);
}

}  // namespace tival::pic
