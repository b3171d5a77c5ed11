#include "services/keyboard.h"

#include <array>

#include "services/termination.h"

namespace tival::services {
namespace {

struct KeyCodeRange {
  std::uint8_t first;
  std::uint8_t last;
};

// The extended keys that end the show; every other key code is dropped.
constexpr std::array accepted_key_codes{
    KeyCodeRange{0x03, 0x03},  // Ctrl+2
    KeyCodeRange{0x0F, 0x19},  // Shift+Tab, Alt+Q to Alt+P
    KeyCodeRange{0x1E, 0x26},  // Alt+A to Alt+L
    KeyCodeRange{0x2C, 0x32},  // Alt+Z to Alt+M
    KeyCodeRange{0x3B, 0x44},  // F1 to F10
    KeyCodeRange{0x47, 0x49},  // Home, Up, Page Up
    KeyCodeRange{0x4B, 0x4B},  // Left
    KeyCodeRange{0x4D, 0x4D},  // Right
    KeyCodeRange{0x4F, 0x8C},  // End ... Alt+F12
};

constexpr std::uint8_t dropped_character = 253;

}  // namespace

bool is_accepted_key_code(std::uint8_t key_code) {
  for (const auto& range : accepted_key_codes) {
    if (key_code >= range.first && key_code <= range.last) return true;
  }
  return false;
}

std::optional<std::string> key_result(platform::KeyStroke key) {
  if (key.is_break) return std::nullopt;
  if (key.character != 0) {
    if (key.character == dropped_character) return std::nullopt;
    return std::string(1, static_cast<char>(key.character));
  }
  if (!is_accepted_key_code(key.key_code)) return std::nullopt;
  return std::string{'\0', static_cast<char>(key.key_code)};
}

String poll_key() {
  end_if_requested();
  auto& platform = platform::current();
  if (!start_up_state().input_is_console) {
    const platform::InputByte input = platform.streams.read_input_byte();
    if (input.kind == platform::InputByteKind::End) end_program();
    if (input.kind == platform::InputByteKind::NoneWaiting) return String::temporary("");
    return String::temporary(std::string(1, static_cast<char>(input.value)));
  }
  while (const auto key = platform.keyboard.take_key()) {
    if (auto result = key_result(*key)) return String::temporary(*result);
  }
  return String::temporary("");
}

}  // namespace tival::services
