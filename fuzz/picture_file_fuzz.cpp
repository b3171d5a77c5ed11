// Any file checks and any name resolves without a crash or a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "graphics/file_name.h"
#include "graphics/picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tival::graphics::check_picture_file(std::span(data, size));
  (void)tival::graphics::decode_image_record(std::span(data, size));
  (void)tival::graphics::resolve_file_name(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
