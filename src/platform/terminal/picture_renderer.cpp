#include "platform/terminal/picture_renderer.h"

#include <algorithm>

#include "platform/terminal/escapes.h"

namespace tival::platform::terminal {

std::string encode_too_small(TerminalSize size) {
  std::string out(synchronized_begin);
  out += cleared_screen;
  const std::string notice = "Terminal too small for TiVal";
  out += notice.substr(0, static_cast<std::size_t>(std::max(size.columns, 0)));
  out += synchronized_end;
  return out;
}

}  // namespace tival::platform::terminal
