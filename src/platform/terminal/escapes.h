// The escape sequences of the terminal's modes, and the cursor move every writer uses.
#pragma once

#include <string>
#include <string_view>

namespace tival::platform::terminal {

inline constexpr std::string_view enter_graphics = "\x1b[?1049h\x1b[?25l\x1b[?7l";
inline constexpr std::string_view leave_graphics = "\x1b[0m\x1b[?7h\x1b[?1049l";
inline constexpr std::string_view synchronized_begin = "\x1b[?2026h";
inline constexpr std::string_view synchronized_end = "\x1b[?2026l";

// Moves the cursor to a cell counted from 0.
inline void move_to(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace tival::platform::terminal
