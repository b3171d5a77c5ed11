// The pixel renderers (kitty, sixel, iTerm2) at any terminal size a window can report:
// the picture lies within its area and the caps, the first frame and a blink's change
// are whole synchronized output, and drawing the same frame again sends nothing.
//
// Input: a byte of flags (which size fields are whole words, else bytes), columns,
// rows, width and height in pixels (words), the renderer and the colour
// depth (bytes), then the frame's colour indices, repeated to fill the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_bytes.h"
#include "graphics/palette.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/render.h"

namespace {

namespace terminal = tival::platform::terminal;
using tival::platform::Frame;

// A window size field: the whole 16-bit word when the flag says so, else its low byte,
// so that most inputs take the sizes people have and run fast, and any size is reached.
std::uint16_t size_field(std::uint16_t word, std::uint8_t flags, int bit) {
  return (flags >> bit & 1) != 0 ? word : static_cast<std::uint16_t>(word & 0xFF);
}

// The size as the terminal display takes it from the window size fields.
terminal::TerminalSize size_from_window(std::uint16_t columns, std::uint16_t rows,
                                        std::uint16_t width_px, std::uint16_t height_px) {
  terminal::TerminalSize size{};
  if (columns == 0 || rows == 0) return size;
  size = terminal::TerminalSize{columns, rows, 0, 0};
  if (width_px > 0 && height_px > 0) {
    size.cell_width_px = width_px / columns;
    size.cell_height_px = height_px / rows;
  }
  return size;
}

bool whole(const std::string& out) {
  return out.starts_with(terminal::synchronized_begin) && out.ends_with(terminal::synchronized_end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  const std::uint8_t flags = bytes.byte();
  const std::uint16_t columns = size_field(bytes.word(), flags, 0);
  const std::uint16_t rows = size_field(bytes.word(), flags, 1);
  const std::uint16_t width_px = size_field(bytes.word(), flags, 2);
  const std::uint16_t height_px = size_field(bytes.word(), flags, 3);
  const terminal::Renderer renderer = static_cast<terminal::Renderer>(1 + bytes.byte() % 3);
  const auto depth = static_cast<terminal::ColourDepth>(bytes.byte() % 3);
  const terminal::TerminalSize terminal_size = size_from_window(columns, rows, width_px, height_px);

  Frame frame{};
  const auto rest = bytes.rest();
  for (std::size_t i = 0; i < frame.size() && !rest.empty(); ++i) {
    frame[i] = rest[i % rest.size()] & 0x0F;
  }
  const auto& palette = tival::graphics::standard_palette;

  terminal::PixelRenderer pixels(renderer);
  const terminal::PixelLayout layout = pixels.layout_for(terminal_size);
  if (layout.fits()) {
    if (layout.width_px > terminal::max_picture_px || layout.height_px > terminal::max_picture_px ||
        layout.left_px < 0 || layout.top_px < 0 ||
        layout.left_px + layout.width_px > layout.columns * layout.cell_width_px ||
        layout.top_px + layout.height_px > layout.rows * layout.cell_height_px) {
      std::abort();
    }
  }
  const std::string first = pixels.draw(frame, palette, terminal_size, depth);
  if (!layout.fits()) return 0;
  if (!whole(first)) std::abort();
  // A blink: the bottom-right quarter changes, then nothing does.
  Frame blinked = frame;
  for (int y = 100; y < 200; ++y) {
    for (int x = 160; x < 320; ++x) blinked[y * 320 + x] ^= 0x05;
  }
  const std::string change = pixels.draw(blinked, palette, terminal_size, depth);
  if (!whole(change)) std::abort();
  if (!pixels.draw(blinked, palette, terminal_size, depth).empty()) std::abort();
  return 0;
}
