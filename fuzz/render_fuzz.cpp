// The half-block renderer and its layout at any terminal size a window can report (every
// field a 16-bit word, as the terminal gives them), in every colour depth: the layout
// lies within the terminal and the cap, the cells are as many as it says, the output of
// a frame and of a change to it is whole synchronized output, and the text screen
// renders too.
//
// Input: a byte of flags (which size fields are whole words, else bytes), columns,
// rows, width and height in pixels (words), the colour depth (a byte),
// then the frame's colour indices, repeated to fill the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bytes.h"
#include "fuzz_terminal_size.h"
#include "graphics/palette.h"
#include "platform/terminal/render.h"

namespace {

using tival::fuzz::size_field;
using tival::fuzz::size_from_window;
using tival::fuzz::whole;
namespace terminal = tival::platform::terminal;
using tival::platform::Frame;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  const std::uint8_t flags = bytes.byte();
  const std::uint16_t columns = size_field(bytes.word(), flags, 0);
  const std::uint16_t rows = size_field(bytes.word(), flags, 1);
  const std::uint16_t width_px = size_field(bytes.word(), flags, 2);
  const std::uint16_t height_px = size_field(bytes.word(), flags, 3);
  const auto depth = static_cast<terminal::ColourDepth>(bytes.byte() % 3);
  const terminal::TerminalSize terminal_size = size_from_window(columns, rows, width_px, height_px);

  Frame frame{};
  const auto rest = bytes.rest();
  for (std::size_t i = 0; i < frame.size() && !rest.empty(); ++i) {
    frame[i] = rest[i % rest.size()] & 0x0F;
  }
  const auto& palette = tival::graphics::standard_palette;

  const terminal::BlockLayout layout = terminal::block_layout(terminal_size);
  if (layout.fits()) {
    if (layout.left < 0 || layout.top < 0 || layout.left + layout.columns > terminal_size.columns ||
        layout.top + layout.rows > terminal_size.rows ||
        layout.columns > terminal::max_picture_columns ||
        layout.rows > terminal::max_picture_rows) {
      std::abort();
    }
    const std::vector<terminal::BlockCell> cells = terminal::block_cells(frame, palette, layout);
    if (cells.size() != layout.cell_count()) std::abort();
    const std::string full = terminal::encode_blocks({}, cells, layout, palette, depth);
    if (!whole(full)) std::abort();
    // A blink: one quarter changes.
    Frame blinked = frame;
    for (int y = 100; y < 200; ++y) {
      for (int x = 160; x < 320; ++x) blinked[y * 320 + x] ^= 0x05;
    }
    const std::vector<terminal::BlockCell> next = terminal::block_cells(blinked, palette, layout);
    const std::string change = terminal::encode_blocks(cells, next, layout, palette, depth);
    if (!whole(change)) std::abort();
    if (terminal::encode_blocks(next, next, layout, palette, depth).size() >
        terminal::synchronized_begin.size() + terminal::synchronized_end.size() + 4) {
      std::abort();  // nothing changed: nothing but the frame's brackets and a reset
    }
  } else if (!whole(terminal::encode_too_small(terminal_size))) {
    std::abort();
  }

  // The credits' text screen at the same size, from the same bytes.
  std::vector<tival::platform::TextCell> text(80 * 25);
  for (std::size_t i = 0; i < text.size() && !rest.empty(); ++i) {
    text[i] = {rest[(2 * i) % rest.size()], rest[(2 * i + 1) % rest.size()]};
  }
  const tival::platform::TextScreen screen{80, 25, text, 1, 1, &palette};
  if (!whole(terminal::encode_text(screen, {}, 0, terminal_size, depth))) std::abort();
  return 0;
}
