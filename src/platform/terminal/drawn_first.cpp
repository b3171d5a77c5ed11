#include "platform/terminal/drawn_first.h"

namespace tival::platform::terminal {

std::optional<KeyStroke> DrawnFirst::take_key() {
  drawing_.flush();
  return keys_.take_key();
}

void DrawnFirst::discard_keys() {
  drawing_.flush();
  keys_.discard_keys();
}

KeyStroke DrawnFirst::wait_key() {
  drawing_.flush();
  return keys_.wait_key();
}

TimeOfDay DrawnFirst::now() {
  drawing_.flush();
  return clock_.now();
}

void DrawnFirst::idle(int max_ms) {
  drawing_.flush();
  clock_.idle(max_ms);
}

InputByte TerminalStreams::read_input_byte() {
  drawing_.flush();
  return streams_.read_input_byte();
}

void TerminalStreams::write_output(std::string_view bytes) {
  drawing_.flush();
  if (streams_.output_is_console()) drawing_.before_console_output(bytes);
  streams_.write_output(bytes);
}

void TerminalStreams::show_error_line(std::string_view line) {
  drawing_.flush();
  if (streams_.output_is_console()) drawing_.show_words(line);
}

}  // namespace tival::platform::terminal
