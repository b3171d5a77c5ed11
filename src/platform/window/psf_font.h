// Code page 437 glyphs of 8 x 16 pixels (the text screen) and 8 x 8 pixels (text on
// the graphics screen) from the PC-style console fonts (PSF 1 or 2, gzip-compressed or
// not) of Debian's console font packages, found through each font's Unicode table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tival::platform::window {

inline constexpr int glyph_width_px = 8;
inline constexpr int glyph_height_px = 16;
inline constexpr int small_glyph_height_px = 8;

// One glyph: a byte per row, top first, the leftmost pixel in bit 7; an 8 x 8 glyph
// uses the first 8 rows.
using Glyph = std::array<std::uint8_t, glyph_height_px>;

// A font's glyphs, each with the code points its Unicode table gives it.
struct PsfFont {
  int height_px = glyph_height_px;
  std::vector<Glyph> glyphs;
  std::vector<std::pair<char32_t, std::size_t>> code_points;  // code point, glyph index

  [[nodiscard]] std::optional<Glyph> glyph_for(char32_t code_point) const;
};

// Reads a PSF font from its (decompressed) bytes; nothing when the bytes are no PSF
// font, not 8 x 16 or 8 x 8, have no Unicode table or are cut short.
std::optional<PsfFont> parse_psf(std::span<const std::uint8_t> bytes);

// Reads a file, gunzipping it when it is compressed; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_font_file(const std::string& path);

// The 256 glyphs of code page 437, each taken from the first of the fonts that has its
// code point (or a near equivalent); a glyph no font has stays blank. Byte 0 is blank.
struct Cp437Glyphs {
  std::array<Glyph, 256> glyphs{};
  int missing = 0;  // code points that no font had
};
Cp437Glyphs cp437_glyphs_from(std::span<const PsfFont> fonts);

// The fonts of 8 x height_px (16 or 8) the window uses, in order of preference, from the
// system's console font folder; empty when none is installed.
std::vector<PsfFont> load_console_fonts(int height_px = glyph_height_px);

}  // namespace tival::platform::window
