/*
 * Flattens decoded RGBA pixels onto black, then converts a pair of such images to frames and
 * encodes them as one picture file. Bad input to the first step comes out as an empty image, which
 * the second step refuses with nullopt, so a caller can test the final result alone.
 */
#include "pictures/dropped_images.h"

#include "graphics/picture_file.h"

namespace tival::pictures {

pictures::RgbImage rgb_on_black(std::span<const std::uint8_t> rgba, std::size_t width_px,
                                std::size_t height_px) {
  const auto pixels = pictures::checked_product(width_px, height_px);
  // Checked apart from the pixel count, since width * height may fit a size_t when four times it
  // does not. Once this fits, *pixels * 3 below fits too.
  const auto bytes = pictures::checked_product(width_px, height_px, 4);
  if (!pixels || !bytes || *pixels == 0 || rgba.size() != *bytes) return {};
  pictures::RgbImage image{width_px, height_px, std::vector<std::uint8_t>(*pixels * 3)};
  for (std::size_t i = 0; i < *pixels; ++i) {
    const unsigned alpha = rgba[i * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // c * alpha / 255, rounded: over black the colour fades with its coverage.
      image.rgb[i * 3 + c] = static_cast<std::uint8_t>((rgba[i * 4 + c] * alpha + 127U) / 255U);
    }
  }
  return image;
}

std::optional<std::vector<std::uint8_t>> picture_file_from(const pictures::RgbImage& base,
                                                           const pictures::RgbImage& alternate) {
  // to_frame throws for an invalid image; testing first turns that into nullopt.
  if (!pictures::is_valid(base) || !pictures::is_valid(alternate)) return std::nullopt;
  constexpr auto fit = pictures::Fit::Pad;
  constexpr auto dither = pictures::Dither::FloydSteinberg;
  return graphics::encode_picture_file(pictures::to_frame(base, fit, dither),
                                       pictures::to_frame(alternate, fit, dither));
}

}  // namespace tival::pictures
