#include "text/cp437.h"

#include <algorithm>

namespace tival::text {

void append_utf8(std::string& out, char32_t code_point) {
  const auto add = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (code_point < 0x80) {
    add(code_point);
  } else if (code_point < 0x800) {
    add(0xC0 | (code_point >> 6));
    add(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    add(0xE0 | (code_point >> 12));
    add(0x80 | ((code_point >> 6) & 0x3F));
    add(0x80 | (code_point & 0x3F));
  } else {
    add(0xF0 | (code_point >> 18));
    add(0x80 | ((code_point >> 12) & 0x3F));
    add(0x80 | ((code_point >> 6) & 0x3F));
    add(0x80 | (code_point & 0x3F));
  }
}

std::optional<std::uint8_t> cp437_byte_for(char32_t code_point) {
  if (code_point >= 32 && code_point < 127) return static_cast<std::uint8_t>(code_point);
  for (unsigned byte = 128; byte < 256; ++byte) {
    if (cp437_glyphs[byte] == code_point) return static_cast<std::uint8_t>(byte);
  }
  return std::nullopt;
}

}  // namespace tival::text
