// Any file as an image for tival-pic: decoded (or refused with a reason), converted to
// a 160 x 100 frame of the 16 colours with each fit and dither, and made into a picture
// file that checks clean and decodes to the same frame.
//
// Input: a byte choosing the fit and the dither, then the image file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "fuzz_bytes.h"
#include "graphics/picture_check.h"
#include "image_io.h"
#include "jpeg_reader.h"
#include "pictures/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    // A sanitizer's report from inside a decoder must reach the fuzzer's log.
    tival::pic::silence_library_messages(false);
    tival::pic::start_image_library("picture_tool_fuzz");
    return true;
  }();
  (void)started;
  tival::fuzz::FuzzBytes bytes(data, size);
  const std::uint8_t choice = bytes.byte();
  const auto fit = (choice & 1) != 0 ? tival::pictures::Fit::Crop : tival::pictures::Fit::Pad;
  const auto dither = static_cast<tival::pictures::Dither>((choice >> 1) % 3);

  // A plain JPEG takes the JPEG library's road, as in tival-pic; the rest the image
  // library's.
  const auto file_bytes = bytes.rest();
  const tival::pic::Decoded decoded = [&]() -> tival::pic::Decoded {
    if (auto quick = tival::pic::read_plain_jpeg(file_bytes, fit)) return *std::move(quick);
    return tival::pic::decode_image(file_bytes, fit, "input");
  }();
  if (const auto* reason = std::get_if<std::string>(&decoded)) {
    if (reason->empty()) std::abort();  // a refusal says why
    return 0;
  }
  const auto& image = std::get<tival::pictures::RgbImage>(decoded);
  if (!tival::pictures::is_valid(image)) std::abort();
  const tival::graphics::IndexedImage frame = tival::pictures::to_frame(image, fit, dither);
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
