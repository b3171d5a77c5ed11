#include "platform/web/browser_keys.h"

#include <array>
#include <utility>

namespace tival::platform::web {
namespace {

using keymap::Key;

// Keys named by KeyboardEvent.code that are no character key.
constexpr std::array<std::pair<std::string_view, Key>, 45> named_codes{{
    {"Enter", Key::Enter},
    {"Escape", Key::Escape},
    {"Backspace", Key::Backspace},
    {"Tab", Key::Tab},
    {"F1", Key::F1},
    {"F2", Key::F2},
    {"F3", Key::F3},
    {"F4", Key::F4},
    {"F5", Key::F5},
    {"F6", Key::F6},
    {"F7", Key::F7},
    {"F8", Key::F8},
    {"F9", Key::F9},
    {"F10", Key::F10},
    {"F11", Key::F11},
    {"F12", Key::F12},
    {"ArrowUp", Key::Up},
    {"ArrowDown", Key::Down},
    {"ArrowLeft", Key::Left},
    {"ArrowRight", Key::Right},
    {"Home", Key::Home},
    {"End", Key::End},
    {"PageUp", Key::PageUp},
    {"PageDown", Key::PageDown},
    {"Insert", Key::Insert},
    {"Delete", Key::Delete},
    {"PrintScreen", Key::PrintScreen},
    {"Pause", Key::Pause},
    {"Numpad0", Key::Keypad0},
    {"Numpad1", Key::Keypad1},
    {"Numpad2", Key::Keypad2},
    {"Numpad3", Key::Keypad3},
    {"Numpad4", Key::Keypad4},
    {"Numpad5", Key::Keypad5},
    {"Numpad6", Key::Keypad6},
    {"Numpad7", Key::Keypad7},
    {"Numpad8", Key::Keypad8},
    {"Numpad9", Key::Keypad9},
    {"NumpadDecimal", Key::KeypadDecimal},
    {"NumpadComma", Key::KeypadDecimal},
    {"NumpadEnter", Key::KeypadEnter},
    {"NumpadAdd", Key::KeypadPlus},
    {"NumpadSubtract", Key::KeypadMinus},
    {"NumpadMultiply", Key::KeypadMultiply},
    {"NumpadDivide", Key::KeypadDivide},
}};

// The punctuation keys of a US layout by their code, as the character without Shift.
constexpr std::array<std::pair<std::string_view, char32_t>, 12> punctuation_codes{{
    {"Space", U' '},
    {"Minus", U'-'},
    {"Equal", U'='},
    {"BracketLeft", U'['},
    {"BracketRight", U']'},
    {"Backslash", U'\\'},
    {"Semicolon", U';'},
    {"Quote", U'\''},
    {"Backquote", U'`'},
    {"Comma", U','},
    {"Period", U'.'},
    {"Slash", U'/'},
}};

// The base character of a character key's code, 0 when the code names none.
char32_t base_of(std::string_view code) {
  constexpr std::string_view key_prefix = "Key";
  constexpr std::string_view digit_prefix = "Digit";
  if (code.size() == key_prefix.size() + 1 && code.starts_with(key_prefix)) {
    const char letter = code.back();
    if (letter >= 'A' && letter <= 'Z') return static_cast<char32_t>(letter - 'A' + 'a');
  }
  if (code.size() == digit_prefix.size() + 1 && code.starts_with(digit_prefix)) {
    const char digit = code.back();
    if (digit >= '0' && digit <= '9') return static_cast<char32_t>(digit);
  }
  for (const auto& [name, base] : punctuation_codes) {
    if (code == name) return base;
  }
  return 0;
}

// The one code point that the UTF-8 text holds, 0 when it holds none or more than one.
char32_t single_code_point(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    value = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    value = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    value = lead & 0x07U;
  } else {
    return 0;
  }
  if (text.size() != length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0U) != 0x80U) return 0;
    value = (value << 6U) | (next & 0x3FU);
  }
  return value;
}

}  // namespace

keymap::KeyEvent key_event_for(const BrowserKey& event) {
  keymap::KeyEvent out;
  out.modifiers = event.modifiers;
  const bool combination = (event.modifiers.ctrl || event.modifiers.alt) && !event.modifiers.altgr;
  out.text = combination ? 0 : single_code_point(event.key);
  // A phone's on-screen keyboard gives no physical code: its named keys (Enter,
  // Backspace, ...) are known by their key names, which are the codes' names.
  const std::string_view code = event.code.empty() ? event.key : event.code;
  for (const auto& [name, key] : named_codes) {
    if (code == name) {
      out.key = key;
      return out;
    }
  }
  out.base = base_of(event.code);
  out.key = out.base != 0 ? Key::Character : Key::None;
  return out;
}

keymap::KeyEvent tap_event() { return keymap::KeyEvent{keymap::Key::Enter, 0, {}, 0}; }

}  // namespace tival::platform::web
