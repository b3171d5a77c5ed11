#include "platform/keymap/key_map.h"

#include <array>

#include "platform/keymap/pc_key_codes.h"
#include "text/cp437.h"

namespace tival::platform::keymap {
namespace {

constexpr KeyStroke character(std::uint8_t c) { return KeyStroke{c, 0, false}; }
constexpr KeyStroke extended(std::uint8_t code) { return KeyStroke{0, code, false}; }

using Codes = PcKeyCodes;
using namespace pc_keys;

// The keypad's digit keys 0 to 9 as the cursor keys printed on them.
constexpr std::array<Codes, 10> keypad_cursor{
    insert, end, down, page_down, left, centre, right, home, up, page_up};

struct CharacterCode {
  char32_t base = 0;
  KeyStroke key;
};

// Alt with a key that is no letter: the digits, '-' and '=' are in the show's accepted
// set, the punctuation keys' codes are not.
constexpr std::array alt_other_codes{
    CharacterCode{'0', extended(0x81)},
    CharacterCode{'-', extended(0x82)},
    CharacterCode{'=', extended(0x83)},
    CharacterCode{'[', extended(0x1A)},
    CharacterCode{']', extended(0x1B)},
    CharacterCode{';', extended(0x27)},
    CharacterCode{'\'', extended(0x28)},
    CharacterCode{'`', extended(0x29)},
    CharacterCode{'\\', extended(0x2B)},
    CharacterCode{',', extended(0x33)},
    CharacterCode{'.', extended(0x34)},
    CharacterCode{'/', extended(0x35)},
    CharacterCode{' ', character(' ')},
};

// Ctrl with a key that is no letter.
constexpr std::array ctrl_other_codes{
    CharacterCode{'2', extended(0x03)},
    CharacterCode{'6', character(0x1E)},
    CharacterCode{'-', character(0x1F)},
    CharacterCode{'[', character(0x1B)},
    CharacterCode{'\\', character(0x1C)},
    CharacterCode{']', character(0x1D)},
    CharacterCode{' ', character(' ')},
};

std::optional<KeyStroke> find(const auto& table, char32_t base) {
  for (const auto& entry : table) {
    if (entry.base == base) return entry.key;
  }
  return std::nullopt;
}

constexpr char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr bool is_letter(char32_t c) { return c >= 'a' && c <= 'z'; }

std::optional<KeyStroke> from_text(char32_t text) {
  if (text == 0) return std::nullopt;
  if (const auto byte = text::cp437_byte_for(text)) return character(*byte);
  return std::nullopt;
}

std::optional<KeyStroke> from_codes(const Codes& codes, Modifiers held) {
  std::uint8_t code = codes.plain;
  if (held.alt) {
    code = codes.alt;
  } else if (held.ctrl) {
    code = codes.ctrl;
  } else if (held.shift) {
    code = codes.shift;
  }
  if (code == 0) return std::nullopt;
  return extended(code);
}

std::optional<KeyStroke> character_key(char32_t base, Modifiers held, char32_t text) {
  base = lower(base);
  if (held.alt) {
    if (is_letter(base)) return extended(alt_letter_codes[base - 'a']);
    if (base >= '1' && base <= '9') return extended(static_cast<std::uint8_t>(0x78 + base - '1'));
    return find(alt_other_codes, base);
  }
  if (held.ctrl) {
    if (is_letter(base)) return character(static_cast<std::uint8_t>(base - 'a' + 1));
    return find(ctrl_other_codes, base);
  }
  return from_text(text);
}

// Enter, Escape, Backspace and Tab: a character plain, codes or characters with Ctrl
// and Alt.
struct ControlKey {
  KeyStroke plain;
  std::optional<KeyStroke> shift;
  std::optional<KeyStroke> ctrl;
  std::optional<KeyStroke> alt;
};

std::optional<KeyStroke> control_key(const ControlKey& key, Modifiers held) {
  if (held.alt) return key.alt;
  if (held.ctrl) return key.ctrl;
  if (held.shift) return key.shift;
  return key.plain;
}

constexpr ControlKey enter{character(13), character(13), character(10), extended(0x1C)};
constexpr ControlKey keypad_enter{character(13), character(13), character(10), extended(0xA6)};
constexpr ControlKey escape{character(27), character(27), character(27), extended(0x01)};
constexpr ControlKey backspace{character(8), character(8), character(0x7F), extended(0x0E)};
constexpr ControlKey tab{character(9), extended(0x0F), extended(0x94), extended(0xA5)};

// The keypad's operator keys: their text plain, key codes with Ctrl and Alt.
std::optional<KeyStroke> keypad_operator(std::uint8_t ctrl, std::uint8_t alt, Modifiers held,
                                         char32_t text) {
  if (held.alt) return extended(alt);
  if (held.ctrl) return extended(ctrl);
  return from_text(text);
}

// A keypad digit or decimal key: its text when it typed some, else its cursor key.
// Alt with a keypad digit builds a character code on a PC over several key presses,
// which a mapping without state cannot do: it gives nothing.
std::optional<KeyStroke> keypad_key(const Codes& cursor, Modifiers held, char32_t text) {
  if (held.alt) return std::nullopt;
  if (!held.ctrl && text != 0) return from_text(text);
  return from_codes(cursor, held);
}

int index_of(Key key, Key first) { return static_cast<int>(key) - static_cast<int>(first); }

}  // namespace

std::optional<KeyStroke> to_keystroke(const KeyEvent& event) {
  Modifiers held = event.modifiers;
  if (held.altgr) {
    if (event.text != 0) return from_text(event.text);
    held.alt = true;
  }
  switch (event.key) {
    case Key::None: return from_text(event.text);
    case Key::Character: return character_key(event.base, held, event.text);
    case Key::Enter: return control_key(enter, held);
    case Key::KeypadEnter: return control_key(keypad_enter, held);
    case Key::Escape: return control_key(escape, held);
    case Key::Backspace: return control_key(backspace, held);
    case Key::Tab: return control_key(tab, held);
    case Key::F1:
    case Key::F2:
    case Key::F3:
    case Key::F4:
    case Key::F5:
    case Key::F6:
    case Key::F7:
    case Key::F8:
    case Key::F9:
    case Key::F10:
    case Key::F11:
    case Key::F12: return from_codes(function_key(index_of(event.key, Key::F1) + 1), held);
    case Key::Up: return from_codes(up, held);
    case Key::Down: return from_codes(down, held);
    case Key::Left: return from_codes(left, held);
    case Key::Right: return from_codes(right, held);
    case Key::Home: return from_codes(home, held);
    case Key::End: return from_codes(end, held);
    case Key::PageUp: return from_codes(page_up, held);
    case Key::PageDown: return from_codes(page_down, held);
    case Key::Insert: return from_codes(insert, held);
    case Key::Delete: return from_codes(del, held);
    case Key::PrintScreen:
      if (held.ctrl && !held.alt) return extended(0x72);
      return std::nullopt;
    case Key::Pause:
      if (held.ctrl && !held.alt) return KeyStroke{0, 0, true};
      return std::nullopt;
    case Key::Keypad0:
    case Key::Keypad1:
    case Key::Keypad2:
    case Key::Keypad3:
    case Key::Keypad4:
    case Key::Keypad5:
    case Key::Keypad6:
    case Key::Keypad7:
    case Key::Keypad8:
    case Key::Keypad9:
      return keypad_key(
          keypad_cursor.at(static_cast<std::size_t>(index_of(event.key, Key::Keypad0))),
          held,
          event.text);
    case Key::KeypadDecimal: return keypad_key(del, held, event.text);
    case Key::KeypadPlus: return keypad_operator(0x90, 0x4E, held, event.text);
    case Key::KeypadMinus: return keypad_operator(0x8E, 0x4A, held, event.text);
    case Key::KeypadMultiply: return keypad_operator(0x96, 0x37, held, event.text);
    case Key::KeypadDivide: return keypad_operator(0x95, 0xA4, held, event.text);
  }
  return std::nullopt;
}

}  // namespace tival::platform::keymap
