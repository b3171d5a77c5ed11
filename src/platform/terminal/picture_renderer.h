// What every way of drawing the graphics screen on a terminal offers the display: half
// blocks and each image protocol implement it, each keeping its own caches of what it
// drew and what the terminal shows.
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"
#include "platform/terminal/colour_depth.h"

namespace tival::platform::terminal {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int cell_width_px = 0;  // 0 when the terminal does not say
  int cell_height_px = 0;
  friend constexpr bool operator==(TerminalSize, TerminalSize) = default;
};

// The largest picture drawn, whatever size the terminal claims: beyond it a picture
// only costs memory and bytes, and no glass shows more.
inline constexpr int max_picture_columns = 1000;
inline constexpr int max_picture_rows = 1000;

// The quarters of the screen (row by row) that may differ from the frame of the last
// draw: a renderer need look nowhere else for what changed.
using ChangedQuarters = std::array<bool, 4>;
inline constexpr ChangedQuarters all_quarters{true, true, true, true};

// Copies into shown the half rows of frame that differ from it: the quarters changed.
ChangedQuarters copy_changes(const Frame& frame, Frame& shown);

class PictureRenderer {
 public:
  virtual ~PictureRenderer() = default;

  // The output that makes the terminal show frame, taking it as shown: the whole
  // picture on black when nothing of it is shown (or the layout changed), else only
  // what changed, which is within the quarters changed. Empty or an update wrapped in
  // synchronized output.
  virtual std::string draw(const Frame& frame, const Palette& palette, TerminalSize size,
                           ColourDepth depth, ChangedQuarters changed) = 0;
  // The same where any quarter may have changed.
  std::string draw(const Frame& frame, const Palette& palette, TerminalSize size,
                   ColourDepth depth) {
    return draw(frame, palette, size, depth, all_quarters);
  }
  // What must reach the terminal before the switch to the graphics screen and before
  // draw's output: images that tmux, redrawing the pane after the switch, would drop.
  // Empty where nothing is sent apart from the picture.
  virtual std::string prepare(const Frame& /*frame*/, const Palette& /*palette*/,
                              TerminalSize /*size*/) {
    return {};
  }
  // What the terminal shows is unknown: the next draw sends the whole picture.
  virtual void forget() = 0;
  // Whether a picture fits on a terminal of the size.
  [[nodiscard]] virtual bool fits(TerminalSize size) const = 0;
  // What removes what the terminal keeps of the pictures, when leaving them.
  [[nodiscard]] virtual std::string clear() const = 0;
};

// The notice shown in place of a picture that does not fit.
std::string encode_too_small(TerminalSize size);

}  // namespace tival::platform::terminal
