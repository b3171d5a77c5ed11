// Terminal sizes as the fuzzer's bytes give them, shared by the renderer targets.
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz_bytes.h"
#include "platform/terminal/render.h"

namespace tival::fuzz {

// A window size field: the whole 16-bit word when the flag says so, else its low byte,
// so that most inputs take the sizes people have and run fast, and any size is reached.
inline std::uint16_t size_field(std::uint16_t word, std::uint8_t flags, int bit) {
  return (flags >> bit & 1) != 0 ? word : static_cast<std::uint16_t>(word & 0xFF);
}

// The size as the terminal display takes it from the window size fields.
inline platform::terminal::TerminalSize size_from_window(std::uint16_t columns, std::uint16_t rows,
                                                         std::uint16_t width_px,
                                                         std::uint16_t height_px) {
  platform::terminal::TerminalSize size{};
  if (columns == 0 || rows == 0) return size;
  size = platform::terminal::TerminalSize{columns, rows, 0, 0};
  if (width_px > 0 && height_px > 0) {
    size.cell_width_px = width_px / columns;
    size.cell_height_px = height_px / rows;
  }
  return size;
}

// The size at the start of a renderer target's input: a byte of flags (bits 0 to 3: which
// of the four size fields are whole words, else bytes; the rest for the target), then
// columns, rows, width and height in pixels, each a word.
struct FuzzedSize {
  std::uint8_t flags = 0;
  platform::terminal::TerminalSize size{};
};

inline FuzzedSize read_terminal_size(FuzzBytes& bytes) {
  FuzzedSize read;
  read.flags = bytes.byte();
  const std::uint16_t columns = size_field(bytes.word(), read.flags, 0);
  const std::uint16_t rows = size_field(bytes.word(), read.flags, 1);
  const std::uint16_t width_px = size_field(bytes.word(), read.flags, 2);
  const std::uint16_t height_px = size_field(bytes.word(), read.flags, 3);
  read.size = size_from_window(columns, rows, width_px, height_px);
  return read;
}

// Whether the output is one whole synchronized update.
inline bool whole(std::string_view out) {
  return out.starts_with(platform::terminal::synchronized_begin) &&
         out.ends_with(platform::terminal::synchronized_end);
}

}  // namespace tival::fuzz
