#include "tools/image_files.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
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

void write_jpeg_in_p3(const std::filesystem::path& path, const pictures::RgbImage& image) {
  to_vips(image)
      .icc_transform("p3", VImage::option()->set("input_profile", "srgb")->set("embedded", false))
      .jpegsave(path.c_str(), VImage::option()->set("Q", 90));
}

void write_progressive_jpeg(const std::filesystem::path& path, const pictures::RgbImage& image,
                            bool chroma_subsampled) {
  to_vips(image).jpegsave(
      path.c_str(),
      VImage::option()
          ->set("Q", 90)
          ->set("interlace", true)
          ->set("subsample_mode",
                chroma_subsampled ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF));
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

namespace {

void check(const heif_error& error) {
  if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
}

}  // namespace

void write_enlarged_heic(const std::filesystem::path& path, const pictures::RgbImage& small,
                         int factor, int thumbnail_box) {
  const VImage big = to_vips(small).zoom(factor, factor);
  const int w = big.width();
  const int h = big.height();
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> pixels(big.write_to_memory(&size), g_free);
  const auto* rgb = static_cast<const std::uint8_t*>(pixels.get());

  const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                            heif_context_free);
  heif_image* raw_image = nullptr;
  check(heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw_image));
  const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw_image,
                                                                         heif_image_release);
  check(heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 8));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  for (int y = 0; y < h; ++y) {
    std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3,
                static_cast<std::size_t>(w) * 3);
  }
  heif_encoder* raw_encoder = nullptr;
  check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder));
  const std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(
      raw_encoder, heif_encoder_release);
  check(heif_encoder_set_lossy_quality(encoder.get(), 50));
  check(heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast"));
  heif_image_handle* raw_handle = nullptr;
  check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &raw_handle));
  const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
      raw_handle, heif_image_handle_release);
  if (thumbnail_box > 0) {
    heif_image_handle* raw_thumbnail = nullptr;
    check(heif_context_encode_thumbnail(context.get(),
                                        image.get(),
                                        handle.get(),
                                        encoder.get(),
                                        nullptr,
                                        thumbnail_box,
                                        &raw_thumbnail));
    heif_image_handle_release(raw_thumbnail);
  }
  check(heif_context_write_to_file(context.get(), path.c_str()));
}

}  // namespace tival::testing

// The HEIC encoder keeps a few buffers for the life of the process: the library's, not
// ours, so the leak check of a sanitizer build leaves them out.
// The name is the one the sanitizer's runtime looks for.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
