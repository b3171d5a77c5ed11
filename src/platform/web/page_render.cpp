#include "platform/web/page_render.h"

#include <algorithm>
#include <array>

#include "text/cp437.h"

namespace tival::platform::web {
namespace {

using text::append_utf8;
using text::cp437_glyphs;

void append_glyph_html(std::string& out, std::uint8_t byte) {
  const char32_t glyph = cp437_glyphs[byte];
  switch (glyph) {
    case U'&': out += "&amp;"; break;
    case U'<': out += "&lt;"; break;
    case U'>': out += "&gt;"; break;
    default: append_utf8(out, glyph);
  }
}

void open_run(std::string& out, std::uint8_t attribute, const Palette& palette, bool cursor) {
  const bool blink = (attribute & 0x80U) != 0;
  out += "<span";
  if (blink || cursor) {
    out += " class=\"";
    out += blink ? (cursor ? "blink cursor" : "blink") : "cursor";
    out += '"';
  }
  out += " style=\"color:";
  out += css_colour(palette[attribute & 0x0FU]);
  out += ";background:";
  out += css_colour(palette[(attribute >> 4U) & 0x07U]);
  out += "\">";
}

}  // namespace

void frame_to_rgba(const Frame& frame, const Palette& palette, std::span<std::uint8_t> rgba) {
  frame_to_rgba(frame, palette, whole_frame, rgba);
}

void frame_to_rgba(const Frame& frame, const Palette& palette, const Area& area,
                   std::span<std::uint8_t> rgba) {
  if (rgba.size() < frame_rgba_bytes || area.x < 0 || area.y < 0 || area.width_px < 0 ||
      area.height_px < 0 || area.x + area.width_px > graphics_width_px ||
      area.y + area.height_px > graphics_height_px) {
    return;
  }
  for (int y = area.y; y < area.y + area.height_px; ++y) {
    for (int x = area.x; x < area.x + area.width_px; ++x) {
      const auto pixel = static_cast<std::size_t>(y * graphics_width_px + x);
      const Rgb colour = palette[frame[pixel] & 0x0FU];
      rgba[pixel * 4] = colour.red;
      rgba[pixel * 4 + 1] = colour.green;
      rgba[pixel * 4 + 2] = colour.blue;
      rgba[pixel * 4 + 3] = 255;
    }
  }
}

Area changed_area(const Frame& before, const Frame& after) {
  constexpr auto width = static_cast<std::size_t>(graphics_width_px);
  constexpr auto height = static_cast<std::size_t>(graphics_height_px);
  const auto row = [](const Frame& frame, std::size_t y) { return frame.begin() + y * width; };
  const auto same_row = [&](std::size_t y) {
    return std::equal(row(before, y), row(before, y) + width, row(after, y));
  };
  std::size_t top = 0;
  while (top < height && same_row(top)) ++top;
  if (top == height) return {};
  std::size_t bottom = height - 1;
  while (same_row(bottom)) --bottom;
  std::size_t left = width;
  std::size_t right = 0;
  for (std::size_t y = top; y <= bottom; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      if (before[y * width + x] == after[y * width + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return Area{static_cast<int>(left),
              static_cast<int>(top),
              static_cast<int>(right - left + 1),
              static_cast<int>(bottom - top + 1)};
}

std::string css_colour(Rgb colour) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
    out += digits[channel >> 4U];
    out += digits[channel & 0x0FU];
  }
  return out;
}

std::string text_screen_html(const TextScreen& screen, const Palette& palette,
                             std::optional<CursorCell> cursor) {
  std::string out;
  const auto columns = static_cast<std::size_t>(screen.columns);
  const auto rows = static_cast<std::size_t>(screen.rows);
  if (screen.cells.size() < columns * rows) return out;
  for (std::size_t row = 0; row < rows; ++row) {
    out += "<div class=\"row\">";
    bool open = false;
    std::uint8_t attribute = 0;
    bool in_cursor = false;
    for (std::size_t column = 0; column < columns; ++column) {
      const TextCell cell = screen.cells[row * columns + column];
      const bool at_cursor = cursor && static_cast<std::size_t>(cursor->row) == row + 1 &&
                             static_cast<std::size_t>(cursor->column) == column + 1;
      // The cursor cell is a run of its own, so the page can mark exactly that cell.
      if (!open || cell.attribute != attribute || at_cursor || in_cursor) {
        if (open) out += "</span>";
        open_run(out, cell.attribute, palette, at_cursor);
        open = true;
        attribute = cell.attribute;
        in_cursor = at_cursor;
      }
      append_glyph_html(out, cell.character);
    }
    if (open) out += "</span>";
    out += "</div>";
  }
  return out;
}

void OutputLines::write(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == '\r') {
      column_ = 0;
    } else if (byte == '\n') {
      lines_.emplace_back();
      column_ = 0;
    } else {
      std::u32string& line = lines_.back();
      if (column_ < line.size()) {
        line[column_] = cp437_glyphs[byte];
      } else {
        line.push_back(cp437_glyphs[byte]);
      }
      ++column_;
    }
  }
}

std::string OutputLines::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i != 0) out += '\n';
    for (const char32_t glyph : lines_[i]) append_utf8(out, glyph);
  }
  return out;
}

void OutputLines::clear() {
  lines_.assign(1, std::u32string{});
  column_ = 0;
}

}  // namespace tival::platform::web
