// The graphics screen in half blocks: each cell shows two pixels, its upper half in the
// foreground colour and its lower half in the background colour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/picture_renderer.h"

namespace tival::platform::terminal {

// What a cell is drawn with: an upper half block in the foreground over the background
// (two pixels a cell), or, where the terminal's character set has no half block, a
// blank on the background (one pixel a cell).
enum class BlockGlyphs : std::uint8_t { HalfBlocks, Blanks };

// Where the picture stands, in cells counted from 0: as large as fits at 4:3, within
// the cap above.
struct BlockLayout {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;  // each cell row shows two pixel rows, or one with blanks
  BlockGlyphs glyphs = BlockGlyphs::HalfBlocks;
  [[nodiscard]] bool fits() const { return columns >= 8 && rows >= 3; }
  // The pixel rows the picture has.
  [[nodiscard]] int pixel_rows() const {
    return glyphs == BlockGlyphs::HalfBlocks ? 2 * rows : rows;
  }
  [[nodiscard]] std::size_t cell_count() const {
    return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  }
  friend constexpr bool operator==(BlockLayout, BlockLayout) = default;
};

// The 4:3 picture for a terminal, each screen pixel 1.2 times as tall as wide, using the
// cell's pixel size where known and 1:2 otherwise. Its width in cells is even, and so
// is its height in pixel rows, so the line between the left and right pictures and the
// one between the top and bottom pictures fall between cells: no cell mixes two
// pictures.
BlockLayout block_layout(TerminalSize size, BlockGlyphs glyphs = BlockGlyphs::HalfBlocks);

// The two colours of a cell: its upper and lower half (the same with blanks).
struct BlockCell {
  Rgb upper;
  Rgb lower;
  friend constexpr bool operator==(BlockCell, BlockCell) = default;
};

// The frame on the layout's cells, row by row, one or two pixels a cell. Along an
// axis with fewer half-block pixels than screen pixels each one is the area average,
// in linear light, of the screen pixels it covers (fractions at its edges); along an
// axis with as many or more it takes the colour of the screen pixel under its centre.
std::vector<BlockCell> block_cells(const Frame& frame, const Palette& palette, BlockLayout layout);

// For 16 colours: each half block becomes the palette colour nearest in linear light,
// and what it misses is passed on to its neighbours not yet chosen (Floyd-Steinberg),
// so an area keeps its mean colour. The error stays within the quarter of the picture
// it arose in, and a half block over a quarter's edge passes none on, so a blink
// changes nothing outside its quarter.
std::vector<BlockCell> dithered_cells(std::vector<BlockCell> cells, const Palette& palette,
                                      BlockLayout layout);

// Makes cells, the cells of a frame that differs from frame in quarter (0 to 3, row by
// row) alone, those of frame, recomputing that quarter's cells only (and dithering them
// for 16 colours); the same cells as block_cells, and dithered_cells, of frame give.
// False, cells untouched, where a cell of the layout mixes two quarters.
bool redraw_quarter(std::vector<BlockCell>& cells, const Frame& frame, const Palette& palette,
                    BlockLayout layout, int quarter, bool dither);

// The output that turns the previous cells into next: only the cells that changed, or
// everything (black around the picture) when previous is empty. Wrapped in synchronized
// output; the colours are reset at the end. With 256 or 16 colours each colour becomes
// the nearest that the terminal has (the palette's for 16).
std::string encode_blocks(const std::vector<BlockCell>& previous,
                          const std::vector<BlockCell>& next, BlockLayout layout,
                          const Palette& palette, ColourDepth depth);

// Half blocks as the display's renderer, dithered for 16 colours. The show alternates
// between a few frames (the wall, and the wall with one quarter in its other frame):
// their cells are made once and the output between two of them encoded once, not at
// every blink.
class HalfBlockRenderer final : public PictureRenderer {
 public:
  explicit HalfBlockRenderer(BlockGlyphs glyphs = BlockGlyphs::HalfBlocks) : glyphs_(glyphs) {}
  using PictureRenderer::draw;
  std::string draw(const Frame& frame, const Palette& palette, TerminalSize size, ColourDepth depth,
                   ChangedQuarters changed) override;
  void forget() override { shown_.reset(); }
  [[nodiscard]] bool fits(TerminalSize size) const override {
    return block_layout(size, glyphs_).fits();
  }
  [[nodiscard]] std::string clear() const override { return {}; }

 private:
  using Cells = std::shared_ptr<const std::vector<BlockCell>>;
  struct CachedCells {
    Frame frame;
    Palette palette;
    BlockLayout layout;
    ColourDepth depth;
    Cells cells;
  };
  // The output from one cached frame's cells to another's (from none: everything).
  struct CachedChange {
    Cells from;
    Cells to;
    std::string bytes;
  };
  // The wall and the wall with each quarter in its other frame.
  static constexpr std::size_t cell_cache_size = 5;
  static constexpr std::size_t change_cache_size = 10;

  [[nodiscard]] std::vector<BlockCell> make_cells(const Frame& frame, const Palette& palette,
                                                  BlockLayout layout, ColourDepth depth) const;
  const CachedCells& cells_for(const Frame& frame, const Palette& palette, BlockLayout layout,
                               ColourDepth depth, ChangedQuarters changed);
  // Whether cached entry k is frame, which outside the changed quarters is the entry
  // drawn last: only the changed quarters are compared.
  [[nodiscard]] bool is_frame(std::size_t k, const Frame& frame, ChangedQuarters changed) const;
  // Notes which quarters of entry k are those of each other entry.
  void compare_entry(std::size_t k);
  const std::string& change_to(const CachedCells& next, const Palette& palette, ColourDepth depth);

  BlockGlyphs glyphs_;
  Cells shown_;         // what the terminal shows now; none: redraw all
  Cells shown_before_;  // what it showed before that
  BlockLayout layout_{};
  std::deque<CachedCells> cell_cache_;
  std::size_t next_cache_slot_ = 0;  // the oldest entry once the cache is full
  // Which quarters of each two cached frames hold the same pixels, and the entry of the
  // frame drawn last (none at first).
  std::array<std::array<ChangedQuarters, cell_cache_size>, cell_cache_size> alike_{};
  std::size_t drawn_ = cell_cache_size;
  std::deque<CachedChange> change_cache_;
};

}  // namespace tival::platform::terminal
