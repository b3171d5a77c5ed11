#include "platform/terminal/half_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "colour/srgb.h"
#include "platform/terminal/sequence_encoders.h"

namespace tival::platform::terminal {
namespace {

constexpr std::string_view upper_half_block = "\xE2\x96\x80";  // U+2580

}  // namespace

BlockLayout block_layout(TerminalSize size, BlockGlyphs glyphs) {
  // Cell height over width; a pixel row is half a cell, or a whole one with blanks.
  const double cell_aspect = size.cell_width_px > 0 && size.cell_height_px > 0
                                 ? static_cast<double>(size.cell_height_px) / size.cell_width_px
                                 : 2.0;
  // Cell rows come in steps that keep the pixel rows even.
  const int row_step = glyphs == BlockGlyphs::HalfBlocks ? 1 : 2;
  const int room_columns = std::clamp(size.columns, 0, max_picture_columns) / 2 * 2;
  const int room_rows = std::clamp(size.rows, 0, max_picture_rows) / row_step * row_step;
  // A picture of w x h cells is w * cell_w wide and h * cell_h tall; 4:3 wants
  // h = 3 w / (4 aspect). Clamped as doubles, so no cast sees an unbounded value.
  const double widest = room_rows * 4.0 * cell_aspect / 3.0;
  const auto rows_for = [&](int columns) {
    const double tallest = std::round(3.0 * columns / (4.0 * cell_aspect) / row_step) * row_step;
    return static_cast<int>(std::min<double>(room_rows, tallest));
  };
  // How far a picture of these cells is from 4:3, as a factor either way.
  const auto error_of = [&](int columns, int rows) {
    return rows > 0 && columns > 0 ? std::abs(std::log(columns * 3.0 / (4.0 * cell_aspect * rows)))
                                   : std::numeric_limits<double>::infinity();
  };
  // The even width at or below the widest, or the next one up when the rows allow it
  // and it is nearer 4:3.
  int columns = static_cast<int>(std::min<double>(room_columns, widest)) / 2 * 2;
  int rows = rows_for(columns);
  if (const int wider = columns + 2; wider <= room_columns) {
    if (const int wider_rows = rows_for(wider);
        error_of(wider, wider_rows) < error_of(columns, rows)) {
      columns = wider;
      rows = wider_rows;
    }
  }
  return BlockLayout{(size.columns - columns) / 2, (size.rows - rows) / 2, columns, rows, glyphs};
}

namespace {

// The screen pixels that make one output pixel along an axis and their weights, in
// units of 1/outputs of a screen pixel; the weights of one output sum to sources (or to
// 1 when it takes the pixel under its centre).
struct Tap {
  int source = 0;
  int weight = 0;
};

struct AxisTaps {
  std::vector<std::size_t> begin;  // outputs + 1 offsets into taps
  std::vector<Tap> taps;
  int total = 1;  // the sum of each output's weights
};

AxisTaps axis_taps(int sources, int outputs) {
  AxisTaps axis;
  axis.begin.reserve(static_cast<std::size_t>(outputs) + 1);
  axis.begin.push_back(0);
  if (outputs >= sources) {
    for (int i = 0; i < outputs; ++i) {
      axis.taps.push_back({(2 * i + 1) * sources / (2 * outputs), 1});
      axis.begin.push_back(axis.taps.size());
    }
    return axis;
  }
  // Output i covers [i * sources, (i + 1) * sources) and source s covers
  // [s * outputs, (s + 1) * outputs), both in units of 1/outputs of a screen pixel.
  axis.total = sources;
  for (int i = 0; i < outputs; ++i) {
    const int from = i * sources;
    const int to = from + sources;
    for (int s = from / outputs; s * outputs < to; ++s) {
      const int overlap = std::min(to, (s + 1) * outputs) - std::max(from, s * outputs);
      if (overlap > 0) axis.taps.push_back({s, overlap});
    }
    axis.begin.push_back(axis.taps.size());
  }
  return axis;
}

// From a table: a dithered picture takes three of these a half block.
double linear_of(std::uint8_t value) {
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> table{};
    for (std::size_t v = 0; v < table.size(); ++v)
      table[v] = colour::linear_from_srgb(static_cast<double>(v) / 255.0);
    return table;
  }();
  return linear[value];
}

// The 8-bit sRGB value nearest to a linear one: the first whose upper rounding edge,
// taken into linear light, lies above it. The edges are found from a table of where
// each 1/1024 of the linear range starts among them, then a step or two on.
std::uint8_t encoded_of(double linear) {
  constexpr std::size_t buckets = 1024;
  struct Edges {
    std::array<double, 255> edge{};
    std::array<std::uint8_t, buckets + 1> first{};  // the edges at or below each bucket's start
  };
  static const Edges edges = [] {
    Edges table;
    for (std::size_t k = 0; k < table.edge.size(); ++k) {
      const double v = (static_cast<double>(k) + 0.5) / 255.0;
      table.edge[k] = colour::linear_from_srgb(v);
    }
    for (std::size_t b = 0; b <= buckets; ++b) {
      const double start = static_cast<double>(b) / buckets;
      table.first[b] = static_cast<std::uint8_t>(
          std::upper_bound(table.edge.begin(), table.edge.end(), start) - table.edge.begin());
    }
    return table;
  }();
  const double scaled = linear * buckets;
  std::size_t at =
      edges.first[scaled > 0.0
                      ? static_cast<std::size_t>(std::min(scaled, static_cast<double>(buckets)))
                      : 0];
  while (at < edges.edge.size() && edges.edge[at] <= linear) ++at;
  return static_cast<std::uint8_t>(at);
}

// A colour in linear light, as averages and errors are summed.
struct Linear {
  double red = 0;
  double green = 0;
  double blue = 0;
  Linear& operator+=(const Linear& other) {
    red += other.red;
    green += other.green;
    blue += other.blue;
    return *this;
  }
  friend Linear operator+(const Linear& a, const Linear& b) {
    return {a.red + b.red, a.green + b.green, a.blue + b.blue};
  }
  friend Linear operator-(const Linear& a, const Linear& b) {
    return {a.red - b.red, a.green - b.green, a.blue - b.blue};
  }
  friend Linear operator*(double weight, const Linear& c) {
    return {weight * c.red, weight * c.green, weight * c.blue};
  }
  friend Linear operator*(const Linear& c, double weight) {
    return {c.red * weight, c.green * weight, c.blue * weight};
  }
};

Linear linear_of(Rgb colour) {
  return {linear_of(colour.red), linear_of(colour.green), linear_of(colour.blue)};
}

Rgb encoded_of(const Linear& colour) {
  return {encoded_of(colour.red), encoded_of(colour.green), encoded_of(colour.blue)};
}

// The palette's 16 colours in linear light.
std::array<Linear, 16> linear_palette(const Palette& palette) {
  std::array<Linear, 16> linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = linear_of(palette[i]);
  return linear;
}

}  // namespace

namespace {

// Cells [first_column, end_column) of pixel rows [first_row, end_row): the part of the
// picture that one computation fills or dithers.
struct CellRegion {
  std::size_t first_column = 0;
  std::size_t end_column = 0;
  std::size_t first_row = 0;  // pixel rows: half cells, or whole cells with blanks
  std::size_t end_row = 0;
};

CellRegion whole_picture(BlockLayout layout) {
  return {0,
          static_cast<std::size_t>(layout.columns),
          0,
          static_cast<std::size_t>(layout.pixel_rows())};
}

// Writes the region's pixels of cells from frame; the rest of cells stays as it is.
// Each value is summed in the same order whatever the region, so a region gives the
// same colours as the whole picture does.
void fill_cells(std::vector<BlockCell>& cells, const Frame& frame, const Palette& palette,
                BlockLayout layout, CellRegion region) {
  if (region.first_column >= region.end_column || region.first_row >= region.end_row) return;
  const auto columns = static_cast<std::size_t>(layout.columns);
  const AxisTaps across = axis_taps(graphics_width_px, layout.columns);
  const AxisTaps down = axis_taps(graphics_height_px, layout.pixel_rows());
  // Where pixel row y goes: one half of its cell, or the whole cell with blanks.
  const auto put = [&](std::size_t y, std::size_t c, Rgb colour) {
    if (layout.glyphs == BlockGlyphs::Blanks) {
      cells[y * columns + c] = {colour, colour};
      return;
    }
    BlockCell& cell = cells[(y / 2) * columns + c];
    (y % 2 == 0 ? cell.upper : cell.lower) = colour;
  };
  if (across.total == 1 && down.total == 1) {
    // As many half-block pixels as screen pixels or more: each is one screen pixel.
    for (std::size_t half = region.first_row; half < region.end_row; ++half) {
      const auto y = static_cast<std::size_t>(down.taps[half].source);
      for (std::size_t c = region.first_column; c < region.end_column; ++c) {
        const auto x = static_cast<std::size_t>(across.taps[c].source);
        put(half, c, palette[frame[y * graphics_width_px + x] & 0x0F]);
      }
    }
    return;
  }
  const std::array<Linear, 16> linear = linear_palette(palette);
  // Across first: every screen row the region's pixel rows read becomes one row of the
  // region's output columns. Each pixel row reads a run of screen rows that only moves
  // down, so a ring of as many rows as the longest run holds all it needs: a few rows in
  // place of the whole region's, and no fresh memory for each quarter.
  const std::size_t width = region.end_column - region.first_column;
  std::size_t span = 1;
  for (std::size_t half = region.first_row; half < region.end_row; ++half) {
    const auto first = static_cast<std::size_t>(down.taps[down.begin[half]].source);
    const auto last = static_cast<std::size_t>(down.taps[down.begin[half + 1] - 1].source);
    span = std::max(span, last - first + 1);
  }
  std::vector<Linear> rows(span * width);
  std::vector<std::size_t> held(span, graphics_height_px);  // the screen row in each slot
  const auto across_sums = [&](std::size_t y) -> const Linear* {
    Linear* row = &rows[(y % span) * width];
    if (held[y % span] == y) return row;
    held[y % span] = y;
    for (std::size_t c = region.first_column; c < region.end_column; ++c) {
      Linear sum;
      for (std::size_t t = across.begin[c]; t < across.begin[c + 1]; ++t) {
        const Tap tap = across.taps[t];
        sum += tap.weight *
               linear[frame[y * graphics_width_px + static_cast<std::size_t>(tap.source)] & 0x0F];
      }
      row[c - region.first_column] = sum;
    }
    return row;
  };
  const double scale = 1.0 / (static_cast<double>(across.total) * down.total);
  std::vector<const Linear*> reads(span);
  for (std::size_t half = region.first_row; half < region.end_row; ++half) {
    const std::size_t first_tap = down.begin[half];
    const std::size_t end_tap = down.begin[half + 1];
    for (std::size_t t = first_tap; t < end_tap; ++t)
      reads[t - first_tap] = across_sums(static_cast<std::size_t>(down.taps[t].source));
    for (std::size_t c = region.first_column; c < region.end_column; ++c) {
      Linear sum;
      for (std::size_t t = first_tap; t < end_tap; ++t)
        sum += down.taps[t].weight * reads[t - first_tap][c - region.first_column];
      put(half, c, encoded_of(sum * scale));
    }
  }
}

}  // namespace

std::vector<BlockCell> block_cells(const Frame& frame, const Palette& palette, BlockLayout layout) {
  std::vector<BlockCell> cells(layout.columns > 0 && layout.rows > 0 ? layout.cell_count() : 0);
  if (cells.empty()) return cells;
  fill_cells(cells, frame, palette, layout, whole_picture(layout));
  return cells;
}

namespace {

// Which half of the screen (0 or 1) output i of n covers along an axis of screen_px
// pixels; -1 when it covers both.
int half_of(int i, int n, int screen_px) {
  const long long from = static_cast<long long>(i) * screen_px;
  const long long to = from + screen_px;
  const long long middle = static_cast<long long>(screen_px / 2) * n;
  if (to <= middle) return 0;
  if (from >= middle) return 1;
  return -1;
}

}  // namespace

namespace {

// Dithers the region's pixels of cells in place. No error crosses from one quarter of
// the picture to another, so a quarter's region dithers as it does within the whole.
void dither_cells(std::vector<BlockCell>& cells, const Palette& palette, BlockLayout layout,
                  CellRegion region) {
  const int width = layout.columns;
  const int height = layout.pixel_rows();
  const bool blanks = layout.glyphs == BlockGlyphs::Blanks;
  const std::array<Linear, 16> targets = linear_palette(palette);
  // The targets by component, so the sixteen distances are worked out side by side.
  std::array<double, 16> target_red{};
  std::array<double, 16> target_green{};
  std::array<double, 16> target_blue{};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    target_red[i] = targets[i].red;
    target_green[i] = targets[i].green;
    target_blue[i] = targets[i].blue;
  }
  std::vector<int> column_half(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    column_half[static_cast<std::size_t>(x)] = half_of(x, width, graphics_width_px);
  // The error carried into this row and the next, one more entry each side.
  const auto row_size = static_cast<std::size_t>(width) + 2;
  std::vector<Linear> here(row_size);
  std::vector<Linear> below(row_size);
  const auto first_x = static_cast<int>(region.first_column);
  const auto end_x = static_cast<int>(region.end_column);
  for (auto y = static_cast<int>(region.first_row); y < static_cast<int>(region.end_row); ++y) {
    const int row_half = half_of(y, height, graphics_height_px);
    const int next_row_half = y + 1 < height ? half_of(y + 1, height, graphics_height_px) : -2;
    for (int x = first_x; x < end_x; ++x) {
      BlockCell& cell =
          cells[static_cast<std::size_t>(blanks ? y : y / 2) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
      Rgb& pixel = blanks || y % 2 == 0 ? cell.upper : cell.lower;
      const auto at = static_cast<std::size_t>(x) + 1;
      const Linear wanted = linear_of(pixel) + here[at];
      // The squared distance in linear light to each target; the first of the nearest
      // wins.
      std::array<double, 16> distance{};
      for (std::size_t i = 0; i < distance.size(); ++i) {
        const double red = wanted.red - target_red[i];
        const double green = wanted.green - target_green[i];
        const double blue = wanted.blue - target_blue[i];
        distance[i] = red * red + green * green + blue * blue;
      }
      std::size_t best = 0;
      double best_distance = 1e9;
      for (std::size_t i = 0; i < distance.size(); ++i) {
        if (distance[i] < best_distance) {
          best_distance = distance[i];
          best = i;
        }
      }
      pixel = palette[best];
      if (blanks) cell.lower = pixel;
      const int side = column_half[static_cast<std::size_t>(x)];
      if (side < 0 || row_half < 0) continue;  // over an edge: nothing passed on
      const Linear miss = wanted - targets[best];
      const auto pass = [&](std::vector<Linear>& row, int to_x, double share) {
        if (to_x < 0 || to_x >= width || column_half[static_cast<std::size_t>(to_x)] != side)
          return;
        row[static_cast<std::size_t>(to_x) + 1] += miss * share;
      };
      pass(here, x + 1, 7.0 / 16);
      if (next_row_half == row_half) {
        pass(below, x - 1, 3.0 / 16);
        pass(below, x, 5.0 / 16);
        pass(below, x + 1, 1.0 / 16);
      }
    }
    std::swap(here, below);
    std::fill(below.begin(), below.end(), Linear{});
  }
}

// The region of the cells that show quarter (0 to 3, row by row) and no other, or none
// where a cell of the layout mixes two quarters.
std::optional<CellRegion> quarter_region(BlockLayout layout, int quarter) {
  const auto along = [](int outputs, int screen_px, int side) -> std::optional<CellRegion> {
    CellRegion range{static_cast<std::size_t>(outputs), 0, 0, 0};
    for (int i = 0; i < outputs; ++i) {
      const int half = half_of(i, outputs, screen_px);
      if (half < 0) return std::nullopt;
      if (half != side) continue;
      range.first_column = std::min(range.first_column, static_cast<std::size_t>(i));
      range.end_column = static_cast<std::size_t>(i) + 1;
    }
    return range;
  };
  const auto across = along(layout.columns, graphics_width_px, quarter % 2);
  const auto down = along(layout.pixel_rows(), graphics_height_px, quarter / 2);
  if (!across || !down) return std::nullopt;
  return CellRegion{across->first_column, across->end_column, down->first_column, down->end_column};
}

}  // namespace

std::vector<BlockCell> dithered_cells(std::vector<BlockCell> cells, const Palette& palette,
                                      BlockLayout layout) {
  if (layout.columns <= 0 || layout.pixel_rows() <= 0 || cells.size() != layout.cell_count())
    return cells;
  dither_cells(cells, palette, layout, whole_picture(layout));
  return cells;
}

bool redraw_quarter(std::vector<BlockCell>& cells, const Frame& frame, const Palette& palette,
                    BlockLayout layout, int quarter, bool dither) {
  if (layout.columns <= 0 || layout.pixel_rows() <= 0 || cells.size() != layout.cell_count())
    return false;
  const auto region = quarter_region(layout, quarter);
  if (!region) return false;
  fill_cells(cells, frame, palette, layout, *region);
  if (dither) dither_cells(cells, palette, layout, *region);
  return true;
}

namespace {

// A colour as the terminal will show it: colours it cannot tell apart have the same
// shade, so a cell of two such colours is written as a blank.
class Shades {
 public:
  Shades(const Palette& palette, ColourDepth depth) : palette_(palette), depth_(depth) {}

  std::uint32_t shade(Rgb colour) {
    const std::uint32_t packed =
        (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
    if (depth_ == ColourDepth::TrueColour) return packed;
    const auto found = known_.find(packed);
    if (found != known_.end()) return found->second;
    const int shade = depth_ == ColourDepth::Colours256 ? nearest_xterm_256(colour)
                                                        : nearest_palette_index(colour, palette_);
    known_.emplace(packed, static_cast<std::uint32_t>(shade));
    return static_cast<std::uint32_t>(shade);
  }

  // The parameters of a colour, made once for each colour a picture has: with 256
  // colours making them searches the whole table.
  const std::string& parameters(Rgb colour, bool background) {
    const std::uint32_t packed = (std::uint32_t{background} << 24) |
                                 (std::uint32_t{colour.red} << 16) |
                                 (std::uint32_t{colour.green} << 8) | colour.blue;
    const auto found = parameters_.find(packed);
    if (found != parameters_.end()) return found->second;
    const auto index = static_cast<int>(depth_ == ColourDepth::Colours16 ? shade(colour) : 0);
    return parameters_.emplace(packed, colour_parameters(colour, index, depth_, background))
        .first->second;
  }

 private:
  const Palette& palette_;
  ColourDepth depth_;
  std::unordered_map<std::uint32_t, std::uint32_t> known_;
  std::unordered_map<std::uint32_t, std::string> parameters_;
};

}  // namespace

std::string encode_blocks(const std::vector<BlockCell>& previous,
                          const std::vector<BlockCell>& next, BlockLayout layout,
                          const Palette& palette, ColourDepth depth) {
  std::string out(synchronized_begin);
  const bool full = previous.size() != next.size();
  if (full) {
    set_attributes(out, "0;" + colour_parameters(palette[0], 0, depth, true));
    out += clear_screen;
  }
  int cursor_row = -1;
  int cursor_column = -1;
  std::string foreground;
  std::string background;
  Shades shades(palette, depth);
  const auto columns = static_cast<std::size_t>(layout.columns);
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      const std::size_t index =
          static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column);
      const BlockCell cell = next[index];
      if (!full && previous[index] == cell) continue;
      if (row != cursor_row || column != cursor_column)
        move_to(out, layout.top + row, layout.left + column);
      // A cell of one colour is a blank on that background: fewer bytes, same colours.
      const bool solid = layout.glyphs == BlockGlyphs::Blanks ||
                         shades.shade(cell.upper) == shades.shade(cell.lower);
      std::string parameters;
      if (!solid) {
        const std::string& upper = shades.parameters(cell.upper, false);
        if (upper != foreground) {
          parameters = upper;
          foreground = upper;
        }
      }
      const std::string& lower = shades.parameters(cell.lower, true);
      if (lower != background) {
        if (!parameters.empty()) parameters += ';';
        parameters += lower;
        background = lower;
      }
      if (!parameters.empty()) set_attributes(out, parameters);
      out += solid ? std::string_view(" ") : upper_half_block;
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
  out += reset_attributes;
  out += synchronized_end;
  return out;
}

namespace {

bool same_quarter(const Frame& a, const Frame& b, int quarter) {
  const auto left = static_cast<std::size_t>(quarter % 2) * quarter_width_px;
  const auto top = static_cast<std::size_t>(quarter / 2) * quarter_height_px;
  for (std::size_t y = top; y < top + quarter_height_px; ++y) {
    const std::size_t at = y * graphics_width_px + left;
    if (!std::equal(&a[at], &a[at] + quarter_width_px, &b[at])) return false;
  }
  return true;
}

}  // namespace

std::vector<BlockCell> HalfBlockRenderer::make_cells(const Frame& frame, const Palette& palette,
                                                     BlockLayout layout, ColourDepth depth) const {
  const bool dither = depth == ColourDepth::Colours16;
  // A blink changes one quarter: the cells of a cached frame like this one in the rest
  // stay, and only the quarters that differ are made again.
  const auto base =
      std::find_if(cell_cache_.begin(), cell_cache_.end(), [&](const CachedCells& cached) {
        return cached.cells == shown_ && cached.layout == layout && cached.depth == depth &&
               cached.palette == palette;
      });
  if (base != cell_cache_.end()) {
    std::vector<BlockCell> cells = *base->cells;
    bool made = true;
    for (int quarter = 0; quarter < 4 && made; ++quarter) {
      if (!same_quarter(base->frame, frame, quarter))
        made = redraw_quarter(cells, frame, palette, layout, quarter, dither);
    }
    if (made) return cells;
  }
  std::vector<BlockCell> cells = block_cells(frame, palette, layout);
  if (dither) cells = dithered_cells(std::move(cells), palette, layout);
  return cells;
}

bool HalfBlockRenderer::is_frame(std::size_t k, const Frame& frame, ChangedQuarters changed) const {
  const CachedCells& cached = cell_cache_[k];
  const bool known = drawn_ < cell_cache_.size();
  for (int quarter = 0; quarter < 4; ++quarter) {
    const auto q = static_cast<std::size_t>(quarter);
    if (known && !changed[q]) {
      if (!alike_[k][drawn_][q]) return false;
    } else if (!same_quarter(cached.frame, frame, quarter)) {
      return false;
    }
  }
  return true;
}

void HalfBlockRenderer::compare_entry(std::size_t k) {
  for (std::size_t other = 0; other < cell_cache_.size(); ++other) {
    for (int quarter = 0; quarter < 4; ++quarter) {
      const bool same = same_quarter(cell_cache_[k].frame, cell_cache_[other].frame, quarter);
      alike_[k][other][static_cast<std::size_t>(quarter)] = same;
      alike_[other][k][static_cast<std::size_t>(quarter)] = same;
    }
  }
}

const HalfBlockRenderer::CachedCells& HalfBlockRenderer::cells_for(const Frame& frame,
                                                                   const Palette& palette,
                                                                   BlockLayout layout,
                                                                   ColourDepth depth,
                                                                   ChangedQuarters changed) {
  const auto settings = [&](const CachedCells& cached) {
    return cached.layout == layout && cached.depth == depth && cached.palette == palette;
  };
  // A blink goes back and forth between two frames: the one shown before the present
  // one is the likeliest, and is compared first.
  std::size_t found = cell_cache_.size();
  for (std::size_t k = 0; k < cell_cache_.size() && found == cell_cache_.size(); ++k) {
    const CachedCells& cached = cell_cache_[k];
    if (cached.cells == shown_before_ && settings(cached) && is_frame(k, frame, changed)) found = k;
  }
  for (std::size_t k = 0; k < cell_cache_.size() && found == cell_cache_.size(); ++k) {
    if (settings(cell_cache_[k]) && is_frame(k, frame, changed)) found = k;
  }
  if (found == cell_cache_.size()) {
    // A new frame takes the place of the oldest; entries never move, for a frame is large.
    CachedCells made{
        frame,
        palette,
        layout,
        depth,
        std::make_shared<const std::vector<BlockCell>>(make_cells(frame, palette, layout, depth))};
    if (cell_cache_.size() < cell_cache_size) {
      found = cell_cache_.size();
      cell_cache_.push_back(std::move(made));
    } else {
      found = next_cache_slot_;
      next_cache_slot_ = (next_cache_slot_ + 1) % cell_cache_size;
      cell_cache_[found] = std::move(made);
    }
    compare_entry(found);
  }
  drawn_ = found;
  return cell_cache_[found];
}

const std::string& HalfBlockRenderer::change_to(const CachedCells& next, const Palette& palette,
                                                ColourDepth depth) {
  // Between the same two cached frames the output is the same every time.
  const auto same = [&](const CachedChange& change) {
    return change.from == shown_ && change.to == next.cells;
  };
  auto found = std::find_if(change_cache_.begin(), change_cache_.end(), same);
  if (found == change_cache_.end()) {
    if (change_cache_.size() == change_cache_size) change_cache_.pop_back();
    static const std::vector<BlockCell> none;
    change_cache_.push_front(CachedChange{
        shown_,
        next.cells,
        encode_blocks(shown_ ? *shown_ : none, *next.cells, next.layout, palette, depth)});
    return change_cache_.front().bytes;
  }
  std::rotate(change_cache_.begin(), found, found + 1);
  return change_cache_.front().bytes;
}

std::string HalfBlockRenderer::draw(const Frame& frame, const Palette& palette, TerminalSize size,
                                    ColourDepth depth, ChangedQuarters changed) {
  const BlockLayout layout = block_layout(size, glyphs_);
  if (layout != layout_) forget();
  layout_ = layout;
  const CachedCells& next = cells_for(frame, palette, layout, depth, changed);
  std::string out = change_to(next, palette, depth);
  if (next.cells != shown_) shown_before_ = shown_;
  shown_ = next.cells;
  return out;
}

}  // namespace tival::platform::terminal
