#include "platform/window/psf_font.h"

#include <zlib.h>

#include <algorithm>

#include "text/cp437.h"

namespace tival::platform::window {
namespace {

constexpr std::size_t psf1_header_bytes = 4;
constexpr std::uint8_t psf1_mode_512 = 0x01;
constexpr std::uint8_t psf1_mode_has_table = 0x02;
constexpr std::uint32_t psf2_has_table = 0x01;
// A console font has at most a few thousand glyphs; more is a broken file.
constexpr std::uint32_t max_glyphs = 65536;
constexpr std::size_t max_font_bytes = 4U << 20U;

// The console font folder and the fonts taken from it, in order: the VGA fonts of the
// Unicode and Greek sets together hold the glyphs of code page 437.
constexpr const char* font_folder = "/usr/share/consolefonts/";
constexpr std::array small_font_names{
    "Uni2-VGA8.psf.gz", "FullGreek-VGA8.psf.gz", "Lat15-VGA8.psf.gz"};
constexpr std::array font_names{"Uni2-VGA16.psf.gz",
                                "FullGreek-VGA16.psf.gz",
                                "Lat15-VGA16.psf.gz",
                                "Uni3-TerminusBoldVGA16.psf.gz"};

// Code points that fonts often carry under a near equivalent.
struct Alias {
  char32_t wanted;
  char32_t instead;
};
constexpr std::array aliases{
    Alias{0x25BA, 0x25B6}, Alias{0x25C4, 0x25C0}, Alias{0x2302, 0x2206}, Alias{0x00A0, 0x0020}};

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8U) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16U) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24U);
}

bool allowed_height(std::size_t height) {
  return height == glyph_height_px || height == small_glyph_height_px;
}

std::vector<Glyph> glyphs_of(std::span<const std::uint8_t> bytes, std::size_t count,
                             std::size_t height) {
  std::vector<Glyph> glyphs(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * height),
                static_cast<std::ptrdiff_t>(height),
                glyphs[i].begin());
  }
  return glyphs;
}

// PSF 1: little-endian 16-bit code points per glyph, 0xFFFE starts a sequence (skipped
// to the glyph's end), 0xFFFF ends the glyph's entry.
std::optional<PsfFont> parse_psf1(std::span<const std::uint8_t> bytes) {
  const std::uint8_t mode = bytes[2];
  const std::size_t height = bytes[3];
  if (!allowed_height(height) || (mode & psf1_mode_has_table) == 0) return std::nullopt;
  const std::size_t count = (mode & psf1_mode_512) != 0 ? 512 : 256;
  const std::size_t table_at = psf1_header_bytes + count * height;
  if (bytes.size() < table_at) return std::nullopt;
  PsfFont font{
      static_cast<int>(height), glyphs_of(bytes.subspan(psf1_header_bytes), count, height), {}};
  std::size_t glyph = 0;
  bool in_sequence = false;
  for (std::size_t at = table_at; at + 1 < bytes.size() && glyph < count; at += 2) {
    const unsigned value = bytes[at] | (static_cast<unsigned>(bytes[at + 1]) << 8U);
    if (value == 0xFFFF) {
      ++glyph;
      in_sequence = false;
    } else if (value == 0xFFFE) {
      in_sequence = true;
    } else if (!in_sequence) {
      font.code_points.emplace_back(static_cast<char32_t>(value), glyph);
    }
  }
  return font;
}

// Decodes one UTF-8 character at bytes[at]; its length, 0 for a broken one.
std::size_t utf8_at(std::span<const std::uint8_t> bytes, std::size_t at, char32_t& out) {
  const std::uint8_t lead = bytes[at];
  std::size_t length = 0;
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || at + length > bytes.size()) return 0;
  out = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[at + i] & 0xC0U) != 0x80U) return 0;
    out = (out << 6U) | (bytes[at + i] & 0x3FU);
  }
  return length;
}

// PSF 2: a 32-byte header; the table holds UTF-8 characters per glyph, 0xFE starts a
// sequence, 0xFF ends the glyph's entry.
std::optional<PsfFont> parse_psf2(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 32) return std::nullopt;
  const std::uint32_t header_bytes = le32(bytes, 8);
  const std::uint32_t flags = le32(bytes, 12);
  const std::uint32_t count = le32(bytes, 16);
  const std::uint32_t glyph_bytes = le32(bytes, 20);
  const std::uint32_t height = le32(bytes, 24);
  const std::uint32_t width = le32(bytes, 28);
  if (width != glyph_width_px || !allowed_height(height) || glyph_bytes != height ||
      (flags & psf2_has_table) == 0 || count > max_glyphs || header_bytes < 32 ||
      header_bytes > bytes.size()) {
    return std::nullopt;
  }
  const std::size_t table_at =
      static_cast<std::size_t>(header_bytes) + static_cast<std::size_t>(count) * height;
  if (bytes.size() < table_at) return std::nullopt;
  PsfFont font{static_cast<int>(height), glyphs_of(bytes.subspan(header_bytes), count, height), {}};
  std::size_t glyph = 0;
  bool in_sequence = false;
  for (std::size_t at = table_at; at < bytes.size() && glyph < count;) {
    if (bytes[at] == 0xFF) {
      ++glyph;
      in_sequence = false;
      ++at;
    } else if (bytes[at] == 0xFE) {
      in_sequence = true;
      ++at;
    } else {
      char32_t code_point = 0;
      const std::size_t length = utf8_at(bytes, at, code_point);
      if (length == 0) return std::nullopt;
      if (!in_sequence) font.code_points.emplace_back(code_point, glyph);
      at += length;
    }
  }
  return font;
}

}  // namespace

std::optional<Glyph> PsfFont::glyph_for(char32_t code_point) const {
  for (const auto& [point, index] : code_points) {
    if (point == code_point && index < glyphs.size()) return glyphs[index];
  }
  return std::nullopt;
}

std::optional<PsfFont> parse_psf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= psf1_header_bytes && bytes[0] == 0x36 && bytes[1] == 0x04) {
    return parse_psf1(bytes);
  }
  if (bytes.size() >= 32 && le32(bytes, 0) == 0x864AB572U) return parse_psf2(bytes);
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_font_file(const std::string& path) {
  // gzread reads a file that is not compressed as it is.
  gzFile file = ::gzopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 16384> chunk{};
  for (;;) {
    const int count = ::gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (count < 0 || bytes.size() > max_font_bytes) {
      ::gzclose(file);
      return std::nullopt;
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
  }
  ::gzclose(file);
  return bytes;
}

Cp437Glyphs cp437_glyphs_from(std::span<const PsfFont> fonts) {
  Cp437Glyphs result;
  const auto find = [&](char32_t code_point) -> std::optional<Glyph> {
    for (const auto& font : fonts) {
      if (auto glyph = font.glyph_for(code_point)) return glyph;
    }
    for (const auto& alias : aliases) {
      if (alias.wanted != code_point) continue;
      for (const auto& font : fonts) {
        if (auto glyph = font.glyph_for(alias.instead)) return glyph;
      }
    }
    return std::nullopt;
  };
  for (std::size_t byte = 1; byte < 256; ++byte) {
    if (auto glyph = find(text::cp437_glyphs[byte])) {
      result.glyphs[byte] = *glyph;
    } else {
      ++result.missing;
    }
  }
  return result;
}

std::vector<PsfFont> load_console_fonts(int height_px) {
  std::vector<PsfFont> fonts;
  const auto load = [&](const auto& names) {
    for (const char* name : names) {
      const auto bytes = read_font_file(std::string(font_folder) + name);
      if (!bytes) continue;
      auto font = parse_psf(*bytes);
      if (font && font->height_px == height_px) fonts.push_back(std::move(*font));
    }
  };
  if (height_px == small_glyph_height_px) {
    load(small_font_names);
  } else {
    load(font_names);
  }
  return fonts;
}

}  // namespace tival::platform::window
