// The pixel encoders (kitty, sixel, iTerm2) at any terminal size a window can report:
// the scaled frame keeps every colour of the palette exact, and the output of a frame
// is whole synchronized output.
//
// Input: columns, rows, width and height in pixels (words), the renderer (a byte), then
// the frame's colour indices, repeated to fill the frame.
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

terminal::PixelEncoder& encoder_for(std::uint8_t choice) {
  static terminal::PixelEncoder kitty(terminal::Renderer::Kitty);
  static terminal::PixelEncoder sixel(terminal::Renderer::Sixel);
  static terminal::PixelEncoder iterm2(terminal::Renderer::Iterm2);
  switch (choice % 3) {
    case 0: return kitty;
    case 1: return sixel;
    default: return iterm2;
  }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  const std::uint16_t columns = bytes.word();
  const std::uint16_t rows = bytes.word();
  const std::uint16_t width_px = bytes.word();
  const std::uint16_t height_px = bytes.word();
  terminal::PixelEncoder& encoder = encoder_for(bytes.byte());
  const terminal::TerminalSize terminal_size = size_from_window(columns, rows, width_px, height_px);

  Frame frame{};
  const auto rest = bytes.rest();
  for (std::size_t i = 0; i < frame.size() && !rest.empty(); ++i) {
    frame[i] = rest[i % rest.size()] & 0x0F;
  }
  const auto& palette = tival::graphics::standard_palette;

  // A small scale checks the colours of every pixel against the frame's.
  const int scaled_w = 1 + static_cast<int>(rest.size() % 640);
  const int scaled_h = 1 + (rest.empty() ? 0 : rest[0]) % 400;
  const auto rgba = terminal::scale_frame(frame, palette, scaled_w, scaled_h);
  for (int y = 0; y < scaled_h; ++y) {
    for (int x = 0; x < scaled_w; ++x) {
      const std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * scaled_w + x) * 4];
      bool in_palette = false;
      for (const auto colour : palette) {
        in_palette = in_palette || (colour.red == pixel[0] && colour.green == pixel[1] &&
                                    colour.blue == pixel[2]);
      }
      if (!in_palette || pixel[3] != 255) std::abort();
    }
  }

  const terminal::BlockLayout layout = terminal::block_layout(terminal_size);
  if (!layout.fits()) return 0;
  const std::string out = encoder.encode(frame, palette, layout, terminal_size);
  if (!out.empty() && !(out.starts_with(terminal::synchronized_begin) &&
                        out.ends_with(terminal::synchronized_end))) {
    std::abort();
  }
  return 0;
}
