// Sixel images in few bytes. A band of six pixel rows is painted colour after colour, and
// a later colour paints over an earlier one, so each colour may also set the pixels of
// the colours painted after it: those bits are chosen to make the longest runs. The
// band's commonest colour goes first and, free to cover the rest, is mostly one run.
#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "platform/terminal/escapes.h"
#include "platform/terminal/pixels.h"

namespace tival::platform::terminal {
namespace {

// Sixel colours are percentages.
int percent(std::uint8_t value) { return (value * 100 + 127) / 255; }

void append_run(std::string& out, std::uint8_t bits, std::size_t count) {
  const char sixel = static_cast<char>(63 + bits);
  if (count > 3) {
    out += '!' + std::to_string(count) + sixel;
  } else {
    out.append(count, sixel);
  }
}

// One colour's sixels across the band: every column sets the bits in need and none
// outside allowed, in runs as long as can be; nothing after the last bit in need. The
// colour's bits leave allowed for the colours after it.
void append_colour(std::string& out, const std::uint8_t* need, std::uint8_t* allowed,
                   std::size_t width) {
  std::size_t end = width;
  while (end > 0 && need[end - 1] == 0) --end;
  for (std::size_t x = 0; x < end;) {
    std::uint8_t needed = need[x];
    std::uint8_t free = allowed[x];
    allowed[x] &= static_cast<std::uint8_t>(~need[x]);
    std::size_t run = 1;
    // A run goes on while one value sets every bit needed and only bits allowed.
    for (; x + run < end; ++run) {
      const std::size_t at = x + run;
      const auto next_needed = static_cast<std::uint8_t>(needed | need[at]);
      const auto next_free = static_cast<std::uint8_t>(free & allowed[at]);
      if ((next_needed & ~next_free) != 0) break;
      needed = next_needed;
      free = next_free;
      allowed[at] &= static_cast<std::uint8_t>(~need[at]);
    }
    append_run(out, needed, run);
    x += run;
  }
}

}  // namespace

std::string encode_sixel(const PlacedImage& image, const Palette& palette) {
  const auto width = static_cast<std::size_t>(image.width_px);
  const auto height = static_cast<std::size_t>(image.height_px);
  // P2 = 1: pixels no colour sets keep what was there (rows past the last of a band).
  std::string out =
      std::string(sixel_image) + "\"1;1;" + std::to_string(width) + ';' + std::to_string(height);
  std::array<bool, 16> used{};
  for (const std::uint8_t p : image.pixels) used[p & 0x0F] = true;
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    out += '#' + std::to_string(i) + ";2;" + std::to_string(percent(palette[i].red)) + ';' +
           std::to_string(percent(palette[i].green)) + ';' +
           std::to_string(percent(palette[i].blue));
  }
  std::vector<std::uint8_t> bits(16 * width);  // each colour's pixels, a column's six bits
  std::vector<std::uint8_t> allowed(width);    // the bits of the colours not yet painted
  for (std::size_t band = 0; band < height; band += 6) {
    std::fill(bits.begin(), bits.end(), 0);
    std::array<std::size_t, 16> count{};
    const std::size_t rows = std::min<std::size_t>(6, height - band);
    for (std::size_t dy = 0; dy < rows; ++dy) {
      const std::uint8_t* row = image.pixels.data() + (band + dy) * width;  // width may be 0
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t colour = row[x] & 0x0F;
        bits[colour * width + x] |= static_cast<std::uint8_t>(1U << dy);
        ++count[colour];
      }
    }
    std::array<std::size_t, 16> order{};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return count[a] > count[b];
    });
    // Bits past the image's last row are never set: a terminal would grow the image.
    std::fill(allowed.begin(), allowed.end(), static_cast<std::uint8_t>((1U << rows) - 1));
    bool first = true;
    for (const std::size_t colour : order) {
      if (count[colour] == 0) break;
      if (!first) out += '$';
      first = false;
      out += '#' + std::to_string(colour);
      const std::uint8_t* need = bits.data() + colour * width;
      append_colour(out, need, allowed.data(), width);
    }
    // No graphics newline after the last band: it would move the cursor below the image.
    if (band + 6 < height) out += '-';
  }
  out += string_end;
  return out;
}

}  // namespace tival::platform::terminal
