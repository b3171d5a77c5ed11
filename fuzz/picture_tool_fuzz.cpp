// Any file as an image for tival-pic: decoded (or refused with a reason), converted to
// a 160 x 100 frame of the 16 colours with each fit and dither, and made into a picture
// file that checks clean and decodes to the same frame.
//
// Input: a byte choosing the fit and the dither, then the image file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert.h"
#include "fuzz_bytes.h"
#include "graphics/picture_file.h"

namespace {

// The decoders read files by name: the input goes into a file in memory.
const std::string& image_path(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("tival-fuzz-image", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    if (count <= 0) std::abort();
    written += static_cast<std::size_t>(count);
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  const std::uint8_t choice = bytes.byte();
  const auto fit = (choice & 1) != 0 ? tival::pic::Fit::Crop : tival::pic::Fit::Pad;
  const auto dither = static_cast<tival::pic::Dither>((choice >> 1) % 3);
  const auto rest = bytes.rest();

  tival::pic::RgbImage image;
  std::string error;
  if (!tival::pic::load_image(image_path(rest.data(), rest.size()), image, error)) {
    if (error.empty()) std::abort();  // a refusal says why
    return 0;
  }
  const tival::graphics::IndexedImage frame = tival::pic::to_frame(image, fit, dither);
  if (frame.width_px != tival::graphics::frame_width_px ||
      frame.height_rows != tival::graphics::frame_height_rows ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width_px) * frame.height_rows) {
    std::abort();
  }
  for (const std::uint8_t index : frame.pixels) {
    if (index > 15) std::abort();
  }
  const auto file = tival::graphics::encode_picture_file(frame, frame);
  const auto report = tival::graphics::check_picture_file(file, 0, 0);
  if (!report.faults.empty() || !report.base || report.base->pixels != frame.pixels) std::abort();
  return 0;
}
