// The pixel renderers (kitty, sixel, iTerm2) at any terminal size a window can report:
// the picture lies within its area and the caps, the first frame and a blink's change
// are whole synchronized output, and drawing the same frame again sends nothing. The
// layout is checked at every size; frames are drawn for pictures of up to
// max_drawn_px device pixels (any cell size and place), so that each input costs
// milliseconds: the unit tests draw the larger ones.
//
// Input: a byte of flags (which size fields are whole words, else bytes), columns,
// rows, width and height in pixels (words), the renderer and the colour
// depth (bytes), then the frame's colour indices, repeated to fill the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "colour/palette.h"
#include "fuzz_bytes.h"
#include "fuzz_terminal_size.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/render.h"

namespace {

using tival::fuzz::whole;
namespace terminal = tival::platform::terminal;
using tival::platform::Frame;

// Pictures of up to about 115 x 86 device pixels. The fuzzer drifts to the largest
// inputs it may draw, whose loops reach new counts, so this bound sets the rate: under
// the sanitizers a sixel picture costs about half a microsecond a pixel.
constexpr long long max_drawn_px = 10'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  const tival::fuzz::FuzzedSize fuzzed = tival::fuzz::read_terminal_size(bytes);
  const terminal::Renderer renderer = static_cast<terminal::Renderer>(1 + bytes.byte() % 3);
  const auto depth = static_cast<terminal::ColourDepth>(bytes.byte() % 3);
  const terminal::TerminalSize terminal_size = fuzzed.size;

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
  if (static_cast<long long>(layout.columns) * layout.cell_width_px * layout.rows *
          layout.cell_height_px >
      max_drawn_px) {
    return 0;
  }
  Frame frame{};
  const auto rest = bytes.rest();
  for (std::size_t i = 0; i < frame.size() && !rest.empty(); ++i) {
    frame[i] = rest[i % rest.size()] & 0x0F;
  }
  const auto& palette = tival::colour::standard_palette;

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
