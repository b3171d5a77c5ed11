// The half-block renderer and its layout at any terminal size a window can report (every
// field a 16-bit word, as the terminal gives them), in every colour depth: the layout
// lies within the terminal and the cap, the cells are as many as it says, the output of
// a frame and of a change to it is whole synchronized output, and the text screen
// renders too.
//
// Input: a byte of flags (which size fields are whole words, else bytes; bit 4: the text
// screen instead of the picture), columns, rows, width and height in pixels (words), the
// colour depth (a byte), then the frame's colour indices (or the text screen's cells),
// repeated to fill it. The layout is checked at every size; the picture is drawn on up
// to max_drawn_cells cells, so that each input costs milliseconds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour/palette.h"
#include "fuzz_bytes.h"
#include "fuzz_terminal_size.h"
#include "platform/terminal/render.h"

namespace {

using tival::fuzz::whole;
namespace terminal = tival::platform::terminal;
using tival::platform::Frame;

// Pictures of up to 40 x 12 cells: larger ones repeat the same work on more cells, and
// the fuzzer drifts to the largest it may draw. Averaging the whole frame into cells
// costs a few milliseconds under the sanitizers whatever their number.
constexpr std::size_t max_drawn_cells = 40 * 12;

void check_layout(const terminal::BlockLayout& layout, terminal::TerminalSize size) {
  if (layout.left < 0 || layout.top < 0 || layout.left + layout.columns > size.columns ||
      layout.top + layout.rows > size.rows || layout.columns > terminal::max_picture_columns ||
      layout.rows > terminal::max_picture_rows) {
    std::abort();
  }
}

void draw_picture(std::span<const std::uint8_t> rest, const terminal::BlockLayout& layout,
                  terminal::ColourDepth depth) {
  Frame frame{};
  for (std::size_t i = 0; i < frame.size() && !rest.empty(); ++i) {
    frame[i] = rest[i % rest.size()] & 0x0F;
  }
  const auto& palette = tival::colour::standard_palette;
  const std::vector<terminal::BlockCell> cells = terminal::block_cells(frame, palette, layout);
  if (cells.size() != layout.cell_count()) std::abort();
  const std::string full = terminal::encode_blocks({}, cells, layout, palette, depth);
  if (!whole(full)) std::abort();
  // A blink: the cells of the bottom-right quarter change. They are changed in place,
  // not made again from a changed frame: a second frame's averages would add nothing
  // but time.
  std::vector<terminal::BlockCell> next = cells;
  const auto columns = static_cast<std::size_t>(layout.columns);
  for (std::size_t at = 0; at < next.size(); ++at) {
    if (at / columns < next.size() / columns / 2 || at % columns < columns / 2) continue;
    next[at].upper.red ^= 0x55;
    next[at].lower.blue ^= 0x0F;
  }
  const std::string change = terminal::encode_blocks(cells, next, layout, palette, depth);
  if (!whole(change)) std::abort();
  if (terminal::encode_blocks(next, next, layout, palette, depth).size() >
      terminal::synchronized_begin.size() + terminal::synchronized_end.size() + 4) {
    std::abort();  // nothing changed: nothing but the frame's brackets and a reset
  }
}

// The credits' text screen, from the same bytes.
void draw_text(std::span<const std::uint8_t> rest, terminal::TerminalSize size,
               terminal::ColourDepth depth) {
  std::vector<tival::platform::TextCell> text(80 * 25);
  for (std::size_t i = 0; i < text.size() && !rest.empty(); ++i) {
    text[i] = {rest[(2 * i) % rest.size()], rest[(2 * i + 1) % rest.size()]};
  }
  const tival::platform::TextScreen screen{80, 25, text, 1, 1, &tival::colour::standard_palette};
  if (!whole(terminal::encode_text(screen, {}, 0, size, depth))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  const tival::fuzz::FuzzedSize fuzzed = tival::fuzz::read_terminal_size(bytes);
  const auto depth = static_cast<terminal::ColourDepth>(bytes.byte() % 3);
  const terminal::TerminalSize terminal_size = fuzzed.size;

  if ((fuzzed.flags & 0x10) != 0) {
    draw_text(bytes.rest(), terminal_size, depth);
    return 0;
  }
  const terminal::BlockLayout layout = terminal::block_layout(terminal_size);
  if (!layout.fits()) {
    if (!whole(terminal::encode_too_small(terminal_size))) std::abort();
    return 0;
  }
  check_layout(layout, terminal_size);
  if (layout.cell_count() <= max_drawn_cells) draw_picture(bytes.rest(), layout, depth);
  return 0;
}
