#include "tools/image_files.h"

#include <stdexcept>
#include <vips/vips8>

namespace tival::testing {
namespace {

using vips::VImage;

VImage to_vips(const pictures::RgbImage& image) {
  // new_from_memory does not copy: copy it so the image outlives the buffer.
  return VImage::new_from_memory(const_cast<std::uint8_t*>(image.rgb.data()),
                                 image.rgb.size(),
                                 static_cast<int>(image.width_px),
                                 static_cast<int>(image.height_px),
                                 3,
                                 VIPS_FORMAT_UCHAR)
      .copy_memory();
}

pictures::RgbImage from_vips(const VImage& image) {
  if (image.bands() < 3) throw std::runtime_error("not an RGB image");
  const VImage rgb =
      image.bands() > 3 ? image.extract_band(0, VImage::option()->set("n", 3)) : image;
  std::size_t size = 0;
  void* data = rgb.write_to_memory(&size);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  pictures::RgbImage out{static_cast<std::size_t>(rgb.width()),
                         static_cast<std::size_t>(rgb.height()),
                         std::vector<std::uint8_t>(bytes, bytes + size)};
  g_free(data);
  return out;
}

}  // namespace

pictures::RgbImage solid(std::size_t width_px, std::size_t height_px, platform::Rgb colour) {
  pictures::RgbImage image{width_px, height_px, {}};
  for (std::size_t i = 0; i < width_px * height_px; ++i) {
    image.rgb.insert(image.rgb.end(), {colour.red, colour.green, colour.blue});
  }
  return image;
}

void write_png(const std::filesystem::path& path, const pictures::RgbImage& image) {
  to_vips(image).pngsave(path.c_str());
}

pictures::RgbImage read_png(const std::filesystem::path& path) {
  return from_vips(VImage::new_from_file(path.c_str()));
}

void write_jpeg_orientation_6(const std::filesystem::path& path,
                              const pictures::RgbImage& upright) {
  VImage stored = to_vips(upright).rot(VIPS_ANGLE_D270).copy();
  stored.set("orientation", 6);
  stored.jpegsave(
      path.c_str(),
      VImage::option()->set("Q", 100)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
}

pictures::RgbImage write_png_in_p3(const std::filesystem::path& path,
                                   const pictures::RgbImage& image) {
  const VImage p3 = to_vips(image).icc_transform(
      "p3", VImage::option()->set("input_profile", "srgb")->set("embedded", false));
  p3.pngsave(path.c_str());
  return from_vips(p3);
}

}  // namespace tival::testing

namespace tival::testing {

void write_jpeg(const std::filesystem::path& path, const pictures::RgbImage& image) {
  to_vips(image).jpegsave(path.c_str(), VImage::option()->set("Q", 90));
}

void write_enlarged_jpeg(const std::filesystem::path& path, const pictures::RgbImage& small,
                         int factor) {
  // zoom repeats each pixel; the library streams it into the file a strip at a time.
  to_vips(small).zoom(factor, factor).jpegsave(path.c_str(), VImage::option()->set("Q", 85));
}

}  // namespace tival::testing

namespace tival::testing {

void write_heic(const std::filesystem::path& path, const pictures::RgbImage& image) {
  to_vips(image).heifsave(path.c_str(),
                          VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
}

}  // namespace tival::testing

// The HEIC encoder keeps a few buffers for the life of the process: the library's, not
// ours, so the leak check of a sanitizer build leaves them out.
// The name is the one the sanitizer's runtime looks for.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
