#include "platform/window/teletype.h"

#include <algorithm>
#include <string>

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

namespace {

// The words as lines of at most columns bytes, broken at blanks.
std::vector<std::string> word_lines(std::string_view words, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t blank = words.find(' ', at);
    std::string_view word =
        words.substr(at, blank == std::string_view::npos ? words.npos : blank - at);
    at = blank == std::string_view::npos ? words.size() : blank + 1;
    while (!word.empty()) {
      if (line.empty() ? word.size() <= columns : line.size() + 1 + word.size() <= columns) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        lines.emplace_back(word.substr(0, columns));
        word.remove_prefix(columns);
      } else {
        lines.push_back(std::move(line));
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

bool Teletype::write_words(std::string_view words, int keep_rows) {
  std::string plain;
  for (const char c : words) {
    const auto byte = static_cast<unsigned char>(c);
    // A UTF-8 sequence becomes one '?': its continuation bytes are dropped.
    if (byte >= 0x80 && byte < 0xC0) continue;
    plain += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  const auto lines = word_lines(plain, columns);
  const int first_row = column_ == 0 ? row_ : row_ + 1;
  if (lines.empty() || first_row + static_cast<int>(lines.size()) + keep_rows > rows) return false;
  if (column_ != 0) write("\r\n");
  for (const auto& line : lines) {
    write(line);
    // A full line has wrapped already.
    if (line.size() < columns) write("\r\n");
  }
  return true;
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
