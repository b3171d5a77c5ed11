/*
 * Turns RGB images into 160 x 100 frames of palette indices and turns such frames back into RGB
 * for previews. to_frame scales the source unless it already has the frame's size, then picks a
 * palette entry for each pixel by distance in Lab colour, with optional dithering. The way back
 * goes through to_rgb, which at_display_aspect stretches to the screen's look and beside joins
 * side by side. Pixels are three bytes each in rows without padding, and the offsets and strides
 * below rely on that. load_image and save_png report failure by returning false and filling error.
 */
#include "convert.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "graphics/palette.h"

namespace tival::pic {
namespace {

// CIE L*a*b*, in which plain distance roughly follows how different two colours look. l runs from
// 0 for black to 100 for white; a and b are near 0 for greys.
struct Lab {
  double l;
  double a;
  double b;
};

// Undoes the sRGB curve, from 0..255 to linear light in 0..1; 128 becomes about 0.216. The
// weighted sums in to_lab hold only for linear light.
double linear(double channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Lab to_lab(double r, double g, double b) {
  const double lr = linear(r);
  const double lg = linear(g);
  const double lb = linear(b);
  // Dividing x and z by the white point brings white to about 1 in all three, which gives l = 100
  // and a and b near 0.
  const double x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
  const double y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
  const double z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return Lab{116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

const std::array<Lab, 16>& palette_lab() {
  // Built once, on the first call, because nearest_lab reads all 16 entries for every pixel it
  // maps.
  static const std::array<Lab, 16> table = [] {
    std::array<Lab, 16> lab{};
    for (std::size_t i = 0; i < 16; ++i) {
      const auto c = graphics::standard_palette[i];
      lab[i] = to_lab(c.red, c.green, c.blue);
    }
    return lab;
  }();
  return table;
}

std::uint8_t nearest_lab(double r, double g, double b) {
  // Dithering can push a channel below 0 or above 255, where there is no sRGB colour, so the
  // values are clamped before they are compared.
  const Lab target =
      to_lab(std::clamp(r, 0.0, 255.0), std::clamp(g, 0.0, 255.0), std::clamp(b, 0.0, 255.0));
  std::uint8_t best = 0;
  double best_distance = 1e300;
  for (std::uint8_t i = 0; i < 16; ++i) {
    const Lab& p = palette_lab()[i];
    const double d = (p.l - target.l) * (p.l - target.l) + (p.a - target.a) * (p.a - target.a) +
                     (p.b - target.b) * (p.b - target.b);
    // Squared distances order the entries as the distances would. The strict comparison gives a
    // tie to the lower index.
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

std::optional<std::uint8_t> exact_index(const std::uint8_t* rgb) {
  for (std::uint8_t i = 0; i < 16; ++i) {
    const auto c = graphics::standard_palette[i];
    if (c.red == rgb[0] && c.green == rgb[1] && c.blue == rgb[2]) return i;
  }
  return std::nullopt;
}

// Scales the image into a 160 x 100 frame whose 4:3 look matches the source's shape.
RgbImage fit_to_frame(const RgbImage& image, Fit fit) {
  constexpr int w = graphics::frame_width_px;
  constexpr int h = graphics::frame_height_rows;
  // In display units a quarter is 160 x 120; a source pixel is square.
  const double scale_pad = std::min(160.0 / image.width_px, 120.0 / image.height_px);
  const double scale_crop = std::max(160.0 / image.width_px, 120.0 / image.height_px);
  // The smaller scale fits the whole image inside the quarter, the larger one covers it. For a 300
  // x 300 source pad takes 0.4 and crop about 0.533.
  const double scale = fit == Fit::Pad ? scale_pad : scale_crop;
  // The height is divided by 1.2 because a frame pixel is that much taller than wide. The 300 x
  // 300 source becomes 120 x 100 with pad and 160 x 133 with crop. At least one pixel is kept for
  // a very thin image whose side would round to 0.
  const int out_w = std::max(1, static_cast<int>(std::lround(image.width_px * scale)));
  const int out_h = std::max(1, static_cast<int>(std::lround(image.height_px * scale / 1.2)));
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(out_w * out_h * 3));
  stbir_resize_uint8(
      image.rgb.data(), image.width_px, image.height_px, 0, scaled.data(), out_w, out_h, 0, 3);
  RgbImage frame{w, h, std::vector<std::uint8_t>(w * h * 3, 0)};
  // Positive offsets centre a padded image, so 120 columns start at 20. Negative ones cut a
  // cropped image: 133 rows give -16, and row 0 of the frame comes from scaled row 16.
  const int left = (w - out_w) / 2;
  const int top = (h - out_h) / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int sx = x - left;
      const int sy = y - top;
      // Pixels outside the scaled image keep the zero fill, which makes the black bars of pad.
      if (sx < 0 || sy < 0 || sx >= out_w || sy >= out_h) continue;
      std::copy_n(&scaled[static_cast<std::size_t>((sy * out_w + sx) * 3)],
                  3,
                  &frame.rgb[static_cast<std::size_t>((y * w + x) * 3)]);
    }
  }
  return frame;
}

// Holds each value from 0 to 15 once, so the offsets that to_frame makes from it cancel out over a
// 4 x 4 block and keep the average brightness.
constexpr std::array<std::array<int, 4>, 4> bayer{
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

}  // namespace

std::uint8_t nearest_index(platform::Rgb colour) {
  return nearest_lab(colour.red, colour.green, colour.blue);
}

graphics::IndexedImage to_frame(const RgbImage& source, Fit fit, Dither dither) {
  const bool exact_size = source.width_px == graphics::frame_width_px &&
                          source.height_px == graphics::frame_height_rows;
  const RgbImage image = exact_size ? source : fit_to_frame(source, fit);
  const int w = image.width_px;
  const int h = image.height_px;
  graphics::IndexedImage frame{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h))};
  std::vector<double> work(image.rgb.begin(),
                           image.rgb.end());  // error diffusion carries fractions
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto at = static_cast<std::size_t>((y * w + x) * 3);
      // A colour that is already in the palette is kept, where the ordered offset might move it to
      // another entry. Under Floyd-Steinberg it goes on, because it may carry error from its
      // neighbours that must not be lost.
      if (const auto exact = exact_index(&image.rgb[at]);
          exact && dither != Dither::FloydSteinberg) {
        frame.pixels[at / 3] = *exact;
        continue;
      }
      double r = work[at];
      double g = work[at + 1];
      double b = work[at + 2];
      if (dither == Dither::Ordered) {
        // Runs from -0.46875 to 0.46875, so each channel moves by at most about 40. All three move
        // alike, which lightens or darkens the pixel instead of tinting it.
        const double offset = (bayer[y % 4][x % 4] + 0.5) / 16.0 - 0.5;
        r += offset * 85.0;
        g += offset * 85.0;
        b += offset * 85.0;
      }
      const std::uint8_t index = nearest_lab(r, g, b);
      frame.pixels[at / 3] = index;
      if (dither != Dither::FloydSteinberg) continue;
      const auto chosen = graphics::standard_palette[index];
      // Measured from the value with its carried error, not from the source pixel, so what earlier
      // pixels passed on travels further.
      const std::array<double, 3> error{r - chosen.red, g - chosen.green, b - chosen.blue};
      // Adds a share of the error to pixels the scan has not reached yet; the four weights sum to
      // 1. An error of 32 gives 14 to the right, 6 below left, 10 below and 2 below right. Shares
      // that fall outside the frame are dropped.
      const auto spread = [&](int dx, int dy, double weight) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < 0 || nx >= w || ny >= h) return;
        const auto n = static_cast<std::size_t>((ny * w + nx) * 3);
        for (int k = 0; k < 3; ++k) work[n + k] += error[k] * weight;
      };
      spread(1, 0, 7.0 / 16);
      spread(-1, 1, 3.0 / 16);
      spread(0, 1, 5.0 / 16);
      spread(1, 1, 1.0 / 16);
    }
  }
  return frame;
}

RgbImage to_rgb(const graphics::IndexedImage& image, int scale_x, int scale_y) {
  RgbImage out{image.width_px * scale_x, image.height_rows * scale_y, {}};
  out.rgb.resize(static_cast<std::size_t>(out.width_px * out.height_px * 3));
  for (int y = 0; y < out.height_px; ++y) {
    for (int x = 0; x < out.width_px; ++x) {
      // Integer division repeats each source pixel scale_x times across and scale_y times down, so
      // both scales must be at least 1.
      const auto c = graphics::standard_palette[image.at(x / scale_x, y / scale_y)];
      const auto at = static_cast<std::size_t>((y * out.width_px + x) * 3);
      out.rgb[at] = c.red;
      out.rgb[at + 1] = c.green;
      out.rgb[at + 2] = c.blue;
    }
  }
  return out;
}

RgbImage at_display_aspect(const graphics::IndexedImage& image, int scale) {
  // Each pixel 5 * scale wide and 6 * scale tall would be exact but large; nearest rows
  // of a 1.2 times taller image keep every colour exact at any scale.
  RgbImage wide = to_rgb(image, scale, 1);
  // For 100 rows at scale 3 this gives 360 rows, beside a width of 160 * 3 = 480: a 4:3 picture.
  RgbImage out{wide.width_px, static_cast<int>(std::lround(image.height_rows * 1.2 * scale)), {}};
  out.rgb.resize(static_cast<std::size_t>(out.width_px * out.height_px * 3));
  for (int y = 0; y < out.height_px; ++y) {
    // At scale 1, 100 rows fill 120, so each 5 source rows make 6: output rows 0 and 1 both come
    // from row 0, and row 6 from row 5.
    const int source =
        std::min(image.height_rows - 1, static_cast<int>(y * image.height_rows / out.height_px));
    std::copy_n(&wide.rgb[static_cast<std::size_t>(source * wide.width_px * 3)],
                wide.width_px * 3,
                &out.rgb[static_cast<std::size_t>(y * out.width_px * 3)]);
  }
  return out;
}

RgbImage beside(const RgbImage& left, const RgbImage& right) {
  RgbImage out{left.width_px + right.width_px, std::max(left.height_px, right.height_px), {}};
  // The zero fill leaves black below the shorter of the two images.
  out.rgb.assign(static_cast<std::size_t>(out.width_px * out.height_px * 3), 0);
  for (int y = 0; y < out.height_px; ++y) {
    for (const auto* part : {&left, &right}) {
      if (y >= part->height_px) continue;
      const int x0 = part == &left ? 0 : left.width_px;
      std::copy_n(&part->rgb[static_cast<std::size_t>(y * part->width_px * 3)],
                  part->width_px * 3,
                  &out.rgb[static_cast<std::size_t>((y * out.width_px + x0) * 3)]);
    }
  }
  return out;
}

bool load_image(const std::string& path, RgbImage& image, std::string& error) {
  int w = 0;
  int h = 0;
  int channels = 0;
  // The last argument asks for three channels whatever the file holds, which the size of the copy
  // below depends on.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
  if (data == nullptr) {
    error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot be read");
    return false;
  }
  image =
      RgbImage{w, h, std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(w * h * 3))};
  // The pixels have been copied into the vector, so stb's buffer is released here. On failure
  // image is left as it was.
  stbi_image_free(data);
  return true;
}

bool save_png(const std::string& path, const RgbImage& image, std::string& error) {
  if (stbi_write_png(
          path.c_str(), image.width_px, image.height_px, 3, image.rgb.data(), image.width_px * 3) ==
      0) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace tival::pic
