#include "platform/terminal/picture_renderer.h"

#include <algorithm>

#include "platform/terminal/escapes.h"

namespace tival::platform::terminal {

ChangedQuarters copy_changes(const Frame& frame, Frame& shown) {
  ChangedQuarters changed{};
  for (std::size_t y = 0; y < graphics_height_px; ++y) {
    const std::size_t quarter = y / quarter_height_px * 2;
    // Most rows are as they were: one comparison of the whole row says so.
    const std::size_t row = y * graphics_width_px;
    if (std::equal(&frame[row], &frame[row] + graphics_width_px, &shown[row])) continue;
    for (std::size_t half = 0; half < 2; ++half) {
      const std::size_t at = y * graphics_width_px + half * quarter_width_px;
      if (std::equal(&frame[at], &frame[at] + quarter_width_px, &shown[at])) continue;
      std::copy_n(&frame[at], quarter_width_px, &shown[at]);
      changed[quarter + half] = true;
    }
  }
  return changed;
}

std::string encode_too_small(TerminalSize size) {
  std::string out(synchronized_begin);
  out += cleared_screen;
  const std::string notice = "Terminal too small for TiVal";
  out += notice.substr(0, static_cast<std::size_t>(std::max(size.columns, 0)));
  out += synchronized_end;
  return out;
}

}  // namespace tival::platform::terminal
