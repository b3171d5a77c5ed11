#include "pictures/convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "colour/palette.h"
#include "colour/srgb.h"

namespace tival::pictures {
namespace {

constexpr std::size_t frame_w = graphics::frame_width_px;
constexpr std::size_t frame_h = graphics::frame_height_rows;
// A quarter looks 160 x 120 square units: each of its 100 rows is 1.2 units tall.
constexpr double quarter_look_w = 160.0;
constexpr double quarter_look_h = 120.0;

struct Lab {
  double l;
  double a;
  double b;
};

double linear(double channel) { return colour::linear_from_srgb(channel / 255.0); }

Lab to_lab(double r, double g, double b) {
  const double lr = linear(r);
  const double lg = linear(g);
  const double lb = linear(b);
  const double x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
  const double y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
  const double z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return Lab{116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

const std::array<Lab, 16>& palette_lab() {
  static const std::array<Lab, 16> table = [] {
    std::array<Lab, 16> lab{};
    for (std::size_t i = 0; i < 16; ++i) {
      const auto c = colour::standard_palette[i];
      lab[i] = to_lab(c.red, c.green, c.blue);
    }
    return lab;
  }();
  return table;
}

using Colour = std::array<double, 3>;

Colour clamped(Colour c) {
  for (double& channel : c) channel = std::clamp(channel, 0.0, 255.0);
  return c;
}

// How far error diffusion may carry a colour beyond 0 to 255. The bound keeps the error
// of a colour the palette cannot reach from growing without end; the margin lets colours
// near the palette's edge keep their mean (clamped to 0 to 255 exactly, a skin tone
// loses a seventh of its red).
constexpr double diffusion_margin = 64.0;

Colour within_margin(Colour c) {
  for (double& channel : c)
    channel = std::clamp(channel, -diffusion_margin, 255.0 + diffusion_margin);
  return c;
}

Colour palette_colour(std::uint8_t index) {
  const auto c = colour::standard_palette[index];
  return {static_cast<double>(c.red), static_cast<double>(c.green), static_cast<double>(c.blue)};
}

// The nearest palette index to a colour already within 0 to 255.
std::uint8_t nearest_lab(const Colour& c) {
  const Lab target = to_lab(c[0], c[1], c[2]);
  std::uint8_t best = 0;
  double best_distance = 1e300;
  for (std::uint8_t i = 0; i < 16; ++i) {
    const Lab& p = palette_lab()[i];
    const double d = (p.l - target.l) * (p.l - target.l) + (p.a - target.a) * (p.a - target.a) +
                     (p.b - target.b) * (p.b - target.b);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

// The nearest palette index by distance in RGB, the space in which dithering carries its
// error: only a measure that agrees with the error brings it back to zero on average.
std::uint8_t nearest_rgb(const Colour& c) {
  std::uint8_t best = 0;
  double best_distance = 1e300;
  for (std::uint8_t i = 0; i < 16; ++i) {
    const Colour p = palette_colour(i);
    const double d = (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) +
                     (p[2] - c[2]) * (p[2] - c[2]);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

std::optional<std::uint8_t> exact_index(const Colour& c) {
  for (std::uint8_t i = 0; i < 16; ++i) {
    if (palette_colour(i) == c) return i;
  }
  return std::nullopt;
}

// Where the picture lies in the frame and which part of the source it shows.
struct Placement {
  std::size_t left = 0;  // the picture's rectangle in the frame
  std::size_t top = 0;
  std::size_t width = frame_w;
  std::size_t height = frame_h;
  double source_x = 0.0;  // the source window it shows, in source pixels
  double source_y = 0.0;
  double source_w = 0.0;
  double source_h = 0.0;
};

Placement place(const RgbImage& image, Fit fit) {
  const auto w = static_cast<double>(image.width_px);
  const auto h = static_cast<double>(image.height_px);
  Placement p;
  if (image.width_px == frame_w && image.height_px == frame_h) {
    p.source_w = w;
    p.source_h = h;
    return p;
  }
  if (fit == Fit::Pad) {
    // Look units per source pixel: the whole image inside the quarter.
    const double scale = std::min(quarter_look_w / w, quarter_look_h / h);
    const auto rounded = [](double size, std::size_t most) {
      return std::clamp(static_cast<std::size_t>(std::lround(size)), std::size_t{1}, most);
    };
    p.width = rounded(w * scale, frame_w);
    p.height = rounded(h * scale * frame_h / quarter_look_h, frame_h);
    p.left = (frame_w - p.width) / 2;
    p.top = (frame_h - p.height) / 2;
    p.source_w = w;
    p.source_h = h;
    return p;
  }
  // Crop: the quarter filled, the middle of the image shown.
  const double scale = std::max(quarter_look_w / w, quarter_look_h / h);
  p.source_w = std::min(w, quarter_look_w / scale);
  p.source_h = std::min(h, quarter_look_h / scale);
  p.source_x = (w - p.source_w) / 2.0;
  p.source_y = (h - p.source_h) / 2.0;
  return p;
}

// The whole source pixels [first, last) that cover [from, to), at least one.
std::pair<std::size_t, std::size_t> covering(double from, double to, std::size_t size) {
  auto first = static_cast<std::size_t>(std::max(0.0, std::floor(from)));
  auto last = static_cast<std::size_t>(std::max(0.0, std::ceil(to)));
  first = std::min(first, size - 1);
  last = std::clamp(last, first + 1, size);
  return {first, last};
}

// The picture's pixels of the frame as colours, each the mean of the source pixels it
// covers (nearest when it covers less than one).
std::vector<Colour> resample(const RgbImage& image, const Placement& p) {
  std::vector<Colour> out(p.width * p.height);
  const double step_x = p.source_w / static_cast<double>(p.width);
  const double step_y = p.source_h / static_cast<double>(p.height);
  for (std::size_t y = 0; y < p.height; ++y) {
    const double from_y = p.source_y + static_cast<double>(y) * step_y;
    const auto [y0, y1] = covering(from_y, from_y + step_y, image.height_px);
    for (std::size_t x = 0; x < p.width; ++x) {
      const double from_x = p.source_x + static_cast<double>(x) * step_x;
      const auto [x0, x1] = covering(from_x, from_x + step_x, image.width_px);
      std::array<std::uint64_t, 3> sum{};
      for (std::size_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = &image.rgb[(sy * image.width_px + x0) * 3];
        for (std::size_t sx = x0; sx < x1; ++sx, row += 3) {
          sum[0] += row[0];
          sum[1] += row[1];
          sum[2] += row[2];
        }
      }
      const auto count = static_cast<double>((y1 - y0) * (x1 - x0));
      Colour& c = out[y * p.width + x];
      for (std::size_t k = 0; k < 3; ++k) c[k] = static_cast<double>(sum[k]) / count;
      // Means of equal pixels come out exact; round near-integers so they stay so.
      for (double& channel : c) {
        if (std::abs(channel - std::round(channel)) < 1e-9) channel = std::round(channel);
      }
    }
  }
  return out;
}

// A 4 x 4 threshold matrix: the rank of each position, 0 to 15.
constexpr std::array<std::array<std::size_t, 4>, 4> bayer{
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

double luma(std::uint8_t index) {
  const auto c = colour::standard_palette[index];
  return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
}

// Sixteen palette colours whose mean is the colour as closely as the palette allows,
// darkest first: each is the nearest to the colour plus the error the ones before left.
std::array<std::uint8_t, 16> mixing_plan(const Colour& colour) {
  std::array<std::uint8_t, 16> plan{};
  Colour error{};
  for (auto& index : plan) {
    Colour attempt = colour;
    for (std::size_t k = 0; k < 3; ++k) attempt[k] += error[k];
    index = nearest_rgb(clamped(attempt));
    const Colour chosen = palette_colour(index);
    for (std::size_t k = 0; k < 3; ++k) error[k] += colour[k] - chosen[k];
  }
  std::stable_sort(
      plan.begin(), plan.end(), [](std::uint8_t a, std::uint8_t b) { return luma(a) < luma(b); });
  return plan;
}

void dither_none(const std::vector<Colour>& picture, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < picture.size(); ++i) {
    out[i] = exact_index(picture[i]).value_or(nearest_lab(clamped(picture[i])));
  }
}

// Ordered dithering that keeps a region's mean: every pixel takes the entry of its
// colour's mixing plan that its place in the threshold matrix ranks.
void dither_ordered(const std::vector<Colour>& picture, std::size_t width,
                    std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (const auto exact = exact_index(picture[i])) {
      out[i] = *exact;
      continue;
    }
    const std::size_t x = i % width;
    const std::size_t y = i / width;
    out[i] = mixing_plan(clamped(picture[i]))[bayer[y % 4][x % 4]];
  }
}

// How far the picture is widened on the left, the right and the top before it is
// diffused, with copies of its edge pixels. Error diffusion starts without the error
// its neighbours would have brought; on the picture's own edges that start-up leaves
// a column and a row of the nearest colours only (a dark line down the left of a skin
// tone). In the margin the error settles before the picture begins.
constexpr std::size_t diffusion_lead = 16;

// Floyd-Steinberg within the picture: each pixel's colour is bounded, its nearest
// palette colour taken, and the error of that bounded colour carried to its neighbours.
void dither_floyd_steinberg(const std::vector<Colour>& picture, std::size_t width,
                            std::vector<std::uint8_t>& out) {
  const std::size_t height = picture.size() / width;
  const std::size_t lead = diffusion_lead;
  const std::size_t work_w = width + 2 * lead;
  const std::size_t work_h = height + lead;
  std::vector<Colour> work(work_w * work_h);
  for (std::size_t y = 0; y < work_h; ++y) {
    const std::size_t from_y = y < lead ? 0 : y - lead;
    for (std::size_t x = 0; x < work_w; ++x) {
      const std::size_t from_x = std::clamp(x, lead, lead + width - 1) - lead;
      work[y * work_w + x] = picture[from_y * width + from_x];
    }
  }
  for (std::size_t y = 0; y < work_h; ++y) {
    for (std::size_t x = 0; x < work_w; ++x) {
      const Colour c = within_margin(work[y * work_w + x]);
      const std::uint8_t index = nearest_rgb(c);
      if (y >= lead && x >= lead && x < lead + width) {
        out[(y - lead) * width + (x - lead)] = index;
      }
      const Colour chosen = palette_colour(index);
      const auto spread = [&](std::size_t nx, std::size_t ny, double weight) {
        if (nx >= work_w || ny >= work_h) return;
        Colour& n = work[ny * work_w + nx];
        for (std::size_t k = 0; k < 3; ++k) n[k] += (c[k] - chosen[k]) * weight;
      };
      spread(x + 1, y, 7.0 / 16);
      if (x > 0) spread(x - 1, y + 1, 3.0 / 16);
      spread(x, y + 1, 5.0 / 16);
      spread(x + 1, y + 1, 1.0 / 16);
    }
  }
}

}  // namespace

std::optional<std::size_t> checked_product(std::size_t a, std::size_t b, std::size_t c) {
  std::size_t ab = 0;
  std::size_t abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) {
    return std::nullopt;
  }
  return abc;
}

bool is_valid(const RgbImage& image) {
  if (image.width_px == 0 || image.height_px == 0) return false;
  const auto bytes = checked_product(image.width_px, image.height_px, 3);
  return bytes && *bytes == image.rgb.size();
}

std::uint8_t nearest_index(platform::Rgb colour) {
  return nearest_lab(Colour{static_cast<double>(colour.red),
                            static_cast<double>(colour.green),
                            static_cast<double>(colour.blue)});
}

graphics::IndexedImage to_frame(const RgbImage& image, Fit fit, Dither dither) {
  if (!is_valid(image)) throw std::invalid_argument("the image has no pixels or too few bytes");
  const Placement p = place(image, fit);
  const std::vector<Colour> picture = resample(image, p);
  std::vector<std::uint8_t> indices(picture.size());
  switch (dither) {
    case Dither::None: dither_none(picture, indices); break;
    case Dither::Ordered: dither_ordered(picture, p.width, indices); break;
    case Dither::FloydSteinberg: dither_floyd_steinberg(picture, p.width, indices); break;
  }
  graphics::IndexedImage frame{graphics::frame_width_px,
                               graphics::frame_height_rows,
                               std::vector<std::uint8_t>(frame_w * frame_h, 0)};
  for (std::size_t y = 0; y < p.height; ++y) {
    std::copy_n(&indices[y * p.width], p.width, &frame.pixels[(p.top + y) * frame_w + p.left]);
  }
  return frame;
}

RgbImage to_rgb(const graphics::IndexedImage& image, std::size_t scale_x, std::size_t scale_y) {
  const auto w = static_cast<std::size_t>(image.width_px);
  const auto h = static_cast<std::size_t>(image.height_rows);
  RgbImage out{w * scale_x, h * scale_y, {}};
  out.rgb.resize(out.width_px * out.height_px * 3);
  for (std::size_t y = 0; y < out.height_px; ++y) {
    for (std::size_t x = 0; x < out.width_px; ++x) {
      const auto c = colour::standard_palette[image.pixels[(y / scale_y) * w + x / scale_x]];
      std::uint8_t* at = &out.rgb[(y * out.width_px + x) * 3];
      at[0] = c.red;
      at[1] = c.green;
      at[2] = c.blue;
    }
  }
  return out;
}

RgbImage at_display_aspect(const graphics::IndexedImage& image, std::size_t scale) {
  const RgbImage wide = to_rgb(image, scale, 1);
  const auto h = static_cast<std::size_t>(image.height_rows);
  RgbImage out{wide.width_px, platform::display_height_rows(h, scale), {}};
  const std::size_t row_bytes = wide.width_px * 3;
  out.rgb.resize(out.height_px * row_bytes);
  for (std::size_t y = 0; y < out.height_px; ++y) {
    std::copy_n(&wide.rgb[platform::source_row(y, h, scale) * row_bytes],
                row_bytes,
                &out.rgb[y * row_bytes]);
  }
  return out;
}

RgbImage beside(const RgbImage& left, const RgbImage& right) {
  RgbImage out{left.width_px + right.width_px, std::max(left.height_px, right.height_px), {}};
  out.rgb.assign(out.width_px * out.height_px * 3, 0);
  for (std::size_t y = 0; y < out.height_px; ++y) {
    for (const auto* part : {&left, &right}) {
      if (y >= part->height_px) continue;
      const std::size_t x0 = part == &left ? 0 : left.width_px;
      std::copy_n(&part->rgb[y * part->width_px * 3],
                  part->width_px * 3,
                  &out.rgb[(y * out.width_px + x0) * 3]);
    }
  }
  return out;
}

}  // namespace tival::pictures
