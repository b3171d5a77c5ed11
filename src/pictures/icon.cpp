#include "pictures/icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "colour/palette.h"
#include "colour/srgb.h"
#include "pictures/convert.h"
#include "pictures/demo.h"

namespace tival::pictures {
namespace {

constexpr std::size_t max_icon_px = 1024;

// The base frames side by side as on the screen: scene 0 top left to scene 3 bottom right.
graphics::IndexedImage wall(const std::array<Scene, 4>& scenes) {
  const int w = scenes[0].base.width_px;
  const int h = scenes[0].base.height_rows;
  graphics::IndexedImage image{2 * w, 2 * h, std::vector<std::uint8_t>(std::size_t(4 * w * h))};
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int left = (quarter % 2) * w;
    const int top = (quarter / 2) * h;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        image.pixels[std::size_t((top + y) * image.width_px + left + x)] =
            scenes[std::size_t(quarter)].base.at(x, y);
      }
    }
  }
  return image;
}

// How much of each source cell [i, i + 1) the target cell [t * step, (t + 1) * step) covers.
struct Span {
  std::size_t first = 0;
  std::vector<double> weights;
};

// Cells past `cells` (rounding at the last target) are left out.
Span span(std::size_t target, double step, int cells) {
  const double from = static_cast<double>(target) * step;
  const double to = from + step;
  Span s{static_cast<std::size_t>(std::floor(from)), {}};
  for (auto i = s.first; static_cast<double>(i) < to && i < static_cast<std::size_t>(cells); ++i) {
    const double lo = std::max(from, static_cast<double>(i));
    const double hi = std::min(to, static_cast<double>(i + 1));
    if (hi > lo) s.weights.push_back(hi - lo);
  }
  return s;
}

// Linear light back to an encoded channel of 0 to 255.
double encoded_from_linear(double linear) {
  const double encoded =
      linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return std::clamp(encoded, 0.0, 1.0) * 255.0;
}

double linear_of(std::uint8_t channel) { return colour::linear_from_srgb(channel / 255.0); }

// The colour nearest to the average, in linear light, of the picture's pixels under the
// target pixel.
std::uint8_t average_index(const graphics::IndexedImage& picture, const Span& xs, const Span& ys) {
  std::array<double, 3> sum{};
  double total = 0;
  for (std::size_t j = 0; j < ys.weights.size(); ++j) {
    for (std::size_t i = 0; i < xs.weights.size(); ++i) {
      const double weight = xs.weights[i] * ys.weights[j];
      const auto colour = colour::standard_palette[picture.at(static_cast<int>(xs.first + i),
                                                              static_cast<int>(ys.first + j))];
      sum[0] += weight * linear_of(colour.red);
      sum[1] += weight * linear_of(colour.green);
      sum[2] += weight * linear_of(colour.blue);
      total += weight;
    }
  }
  const auto channel = [&](double s) {
    return static_cast<std::uint8_t>(std::lround(encoded_from_linear(s / total)));
  };
  return nearest_index({channel(sum[0]), channel(sum[1]), channel(sum[2])});
}

}  // namespace

Icon make_icon(std::size_t size_px) {
  if (size_px == 0 || size_px > max_icon_px) {
    throw std::invalid_argument("an icon is 1 to 1024 pixels square");
  }
  const auto scenes = demo_scenes();
  const graphics::IndexedImage picture =
      size_px >= icon_wall_min_px ? wall(scenes) : scenes[0].base;
  // The screen's pixels are 1.2 times as tall as wide: its pictures look 4:3.
  const std::size_t height_px = std::max<std::size_t>(1, (size_px * 3 + 2) / 4);
  const std::size_t top = (size_px - height_px) / 2;
  const double step_x = static_cast<double>(picture.width_px) / static_cast<double>(size_px);
  const double step_y = static_cast<double>(picture.height_rows) / static_cast<double>(height_px);

  Icon icon{size_px, std::vector<std::uint8_t>(size_px * size_px, icon_transparent)};
  for (std::size_t y = 0; y < height_px; ++y) {
    const Span ys = span(y, step_y, picture.height_rows);
    for (std::size_t x = 0; x < size_px; ++x) {
      icon.pixels[(top + y) * size_px + x] =
          average_index(picture, span(x, step_x, picture.width_px), ys);
    }
  }
  return icon;
}

}  // namespace tival::pictures
