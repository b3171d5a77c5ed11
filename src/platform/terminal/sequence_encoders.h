// The escape sequences that carry numbers or data, made from the names of escapes.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/escapes.h"

namespace tival::platform::terminal {

// Moves the cursor to a cell counted from 0 (CUP).
inline void move_to(std::string& out, int row, int column) {
  out += csi;
  out += std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// Sets the attributes and colours of what is written next (SGR), parameters as
// "0;38;2;r;g;b".
inline void set_attributes(std::string& out, std::string_view parameters) {
  out += csi;
  out += parameters;
  out += 'm';
}

// A kitty graphics command: the keys, its data, ST.
inline void kitty_command_of(std::string& out, std::string_view keys, std::string_view data = {}) {
  out += kitty_command;
  out += keys;
  if (!data.empty()) {
    out += ';';
    out += data;
  }
  out += string_end;
}

// An operating system command with its body ("4;1;rgb:..."), ended by ST.
inline void operating_system_command(std::string& out, std::string_view body) {
  out += osc;
  out += body;
  out += string_end;
}

}  // namespace tival::platform::terminal
