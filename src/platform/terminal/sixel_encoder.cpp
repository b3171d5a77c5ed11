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

// The columns of an image in runs of equal columns: scaled up by nearest neighbour, a
// picture repeats each of its columns several times. Each run is encoded as one column
// of its width: a run of sixels never ends inside it (its columns need and allow the
// same bits), so the bytes are those of encoding column by column.
struct ColumnRuns {
  std::vector<std::size_t> first;  // each run's first column
  std::vector<std::size_t> width;  // and its columns
};

ColumnRuns column_runs(const PlacedImage& image) {
  const auto width = static_cast<std::size_t>(image.width_px);
  const auto height = static_cast<std::size_t>(image.height_px);
  ColumnRuns runs;
  if (width == 0) return runs;
  // Where a column differs from the one before in some row; a row like the one above
  // adds nothing.
  std::vector<std::uint8_t> starts(width, 0);
  starts[0] = 1;
  const std::uint8_t* above = nullptr;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = image.pixels.data() + y * width;
    if (above != nullptr && std::equal(row, row + width, above)) continue;
    for (std::size_t x = 1; x < width; ++x)
      starts[x] |= static_cast<std::uint8_t>(row[x] != row[x - 1]);
    above = row;
  }
  for (std::size_t x = 0; x < width; ++x) {
    if (starts[x] != 0) {
      runs.first.push_back(x);
      runs.width.push_back(0);
    }
    ++runs.width.back();
  }
  return runs;
}

// One colour's sixels across the band, a column run an entry: every run sets the bits
// in need and none outside allowed, in runs of sixels as long as can be; nothing after
// the last bit in need. The colour's bits leave allowed for the colours after it.
void append_colour(std::string& out, const std::uint8_t* need, std::uint8_t* allowed,
                   const std::vector<std::size_t>& widths) {
  std::size_t end = widths.size();
  while (end > 0 && need[end - 1] == 0) --end;
  for (std::size_t x = 0; x < end;) {
    std::uint8_t needed = need[x];
    std::uint8_t free = allowed[x];
    allowed[x] &= static_cast<std::uint8_t>(~need[x]);
    std::size_t run = 1;
    std::size_t columns = widths[x];
    // A run goes on while one value sets every bit needed and only bits allowed.
    for (; x + run < end; ++run) {
      const std::size_t at = x + run;
      const auto next_needed = static_cast<std::uint8_t>(needed | need[at]);
      const auto next_free = static_cast<std::uint8_t>(free & allowed[at]);
      if ((next_needed & ~next_free) != 0) break;
      needed = next_needed;
      free = next_free;
      allowed[at] &= static_cast<std::uint8_t>(~need[at]);
      columns += widths[at];
    }
    append_run(out, needed, columns);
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
  const ColumnRuns runs = column_runs(image);
  const std::size_t count_runs = runs.first.size();
  std::array<bool, 16> used{};
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = image.pixels.data() + y * width;
    for (const std::size_t x : runs.first) used[row[x] & 0x0F] = true;
  }
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    out += '#' + std::to_string(i) + ";2;" + std::to_string(percent(palette[i].red)) + ';' +
           std::to_string(percent(palette[i].green)) + ';' +
           std::to_string(percent(palette[i].blue));
  }
  std::vector<std::uint8_t> bits(16 * count_runs);  // each colour's pixels, a run's six bits
  std::vector<std::uint8_t> allowed(count_runs);    // the bits of the colours not yet painted
  for (std::size_t band = 0; band < height; band += 6) {
    std::fill(bits.begin(), bits.end(), 0);
    std::array<std::size_t, 16> count{};
    const std::size_t rows = std::min<std::size_t>(6, height - band);
    for (std::size_t dy = 0; dy < rows; ++dy) {
      const std::uint8_t* row = image.pixels.data() + (band + dy) * width;
      for (std::size_t r = 0; r < count_runs; ++r) {
        const std::size_t colour = row[runs.first[r]] & 0x0F;
        bits[colour * count_runs + r] |= static_cast<std::uint8_t>(1U << dy);
        count[colour] += runs.width[r];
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
      const std::uint8_t* need = bits.data() + colour * count_runs;
      append_colour(out, need, allowed.data(), runs.width);
    }
    // No graphics newline after the last band: it would move the cursor below the image.
    if (band + 6 < height) out += '-';
  }
  out += string_end;
  return out;
}

}  // namespace tival::platform::terminal
