#include "platform/window/teletype.h"

#include <algorithm>

#include "platform/window/texture_pixels.h"

namespace tival::platform::window {

void Teletype::clear() {
  cells_.assign(static_cast<std::size_t>(columns * rows), -1);
  row_ = 0;
  column_ = 0;
}

void Teletype::line_feed() {
  if (row_ + 1 < rows) {
    ++row_;
    return;
  }
  std::copy(cells_.begin() + columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns, cells_.end(), -1);
}

int Teletype::write(std::string_view bytes) {
  int bells = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      column_ = 0;
    } else if (byte == '\n') {
      line_feed();
    } else if (byte == '\a') {
      ++bells;
    } else if (byte == '\b') {
      column_ = std::max(0, column_ - 1);
    } else {
      cells_[static_cast<std::size_t>(row_ * columns + column_)] = byte;
      if (++column_ == columns) {
        column_ = 0;
        line_feed();
      }
    }
  }
  return bells;
}

void Teletype::draw(std::span<std::uint32_t> pixels, std::size_t pitch, const Cp437Glyphs& glyphs,
                    std::uint32_t fore, std::uint32_t back) const {
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      const int byte = cells_[row * columns + column];
      if (byte < 0) continue;
      const GlyphPlace place{
          column * glyph_width_px, row * small_glyph_height_px, small_glyph_height_px, fore, back};
      glyph_pixels(glyphs.glyphs[static_cast<std::size_t>(byte)], place, pixels, pitch);
    }
  }
}

}  // namespace tival::platform::window
