// Text written over the graphics screen as a PC's teletype output writes it there: 40
// columns by 25 rows of 8 x 8 cells, from the top left, wrapping at the last column
// and scrolling at the bottom.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/window/psf_font.h"

namespace tival::platform::window {

class Teletype {
 public:
  static constexpr int columns = 40;
  static constexpr int rows = 25;

  Teletype() { clear(); }
  // Nothing written, the cursor at the top left.
  void clear();
  // Writes the bytes at the cursor: CR, LF and backspace move it, a bell is counted;
  // every other byte is a glyph. Returns the number of bells.
  int write(std::string_view bytes);
  // Writes plain words from the start of the next free row, broken at blanks into lines
  // of the columns (a longer word is cut), each ended by CR, LF, a byte outside
  // printable ASCII as '?', when they fit below with keep_rows rows to spare; otherwise
  // writes nothing. Returns whether they were written.
  bool write_words(std::string_view words, int keep_rows);
  // Draws the cells written so far into 320 x 200 pixels of rows pitch pixels apart:
  // each glyph in fore on back; the pixels of cells never written stay as they are.
  void draw(std::span<std::uint32_t> pixels, std::size_t pitch, const Cp437Glyphs& glyphs,
            std::uint32_t fore, std::uint32_t back) const;

 private:
  void line_feed();
  std::vector<int> cells_;  // a byte per cell, -1 where nothing was written
  int row_ = 0;
  int column_ = 0;
};

}  // namespace tival::platform::window
