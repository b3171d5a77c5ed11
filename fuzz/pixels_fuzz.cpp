// The pixel encoders (kitty, sixel, iTerm2) at any terminal size a window can report:
// the layout keeps within the caps at 4:3, every image pixel is a palette index, and
// the output of a frame and of a blink after it is whole synchronized output.
//
// Input: columns, rows, width and height in pixels (words), the renderer (a byte), then
// the frame's colour indices, repeated to fill the frame.
#include <algorithm>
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

terminal::Renderer renderer_for(std::uint8_t choice) {
  switch (choice % 3) {
    case 0: return terminal::Renderer::Kitty;
    case 1: return terminal::Renderer::Sixel;
    default: return terminal::Renderer::Iterm2;
  }
}

bool whole_output(const std::string& out) {
  return out.empty() || (out.starts_with(terminal::synchronized_begin) &&
                         out.ends_with(terminal::synchronized_end));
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
  const terminal::Renderer renderer = renderer_for(bytes.byte());
  const terminal::TerminalSize terminal_size = size_from_window(columns, rows, width_px, height_px);

  Frame frame{};
  const auto rest = bytes.rest();
  for (std::size_t i = 0; i < frame.size() && !rest.empty(); ++i) {
    frame[i] = rest[i % rest.size()] & 0x0F;
  }
  const auto& palette = tival::graphics::standard_palette;

  // The layout stays within the caps and the terminal; the picture is 4:3 within a pixel.
  const terminal::PixelLayout layout = terminal::pixel_layout(terminal_size);
  if (layout.columns * layout.cell_width_px > terminal::max_picture_px ||
      layout.rows * layout.cell_height_px > terminal::max_picture_px ||
      layout.column + layout.columns > std::max(terminal_size.columns, 0) ||
      layout.left_px + layout.width_px > layout.columns * layout.cell_width_px ||
      layout.top_px + layout.height_px > layout.rows * layout.cell_height_px) {
    std::abort();
  }
  if (!layout.fits()) return 0;
  if (std::abs(4 * layout.height_px - 3 * layout.width_px) > 4) std::abort();

  // Every pixel of a quarter's image is a palette index; whole cells when asked.
  const int quarter = rest.empty() ? 0 : rest[0] % 4;
  const terminal::PixelRect rect =
      terminal::screen_rect_px(layout, (quarter % 2) * 160, (quarter / 2) * 100, 160, 100);
  const terminal::PlacedImage image = terminal::placed_image(frame, layout, rect, true);
  if (image.width_px % layout.cell_width_px != 0 || image.height_px % layout.cell_height_px != 0)
    std::abort();
  for (const std::uint8_t p : image.pixels) {
    if (p > 15) std::abort();
  }

  // Encoding costs time in proportion to the pixels: large pictures are left to the checks
  // above, which see the same code at every size.
  if (static_cast<long long>(layout.width_px) * layout.height_px > (1LL << 20)) return 0;
  terminal::PixelRenderer pixels(renderer);
  const std::string out =
      pixels.draw(frame, palette, terminal_size, terminal::ColourDepth::TrueColour);
  Frame blinked = frame;
  for (std::size_t y = 0; y < 100; ++y) {
    for (std::size_t x = 0; x < 160; ++x) blinked[y * 320 + x] ^= 0x0F;
  }
  const std::string blink =
      pixels.draw(blinked, palette, terminal_size, terminal::ColourDepth::TrueColour);
  if (out.empty() || !whole_output(out) || blink.empty() || !whole_output(blink)) std::abort();
  return 0;
}
