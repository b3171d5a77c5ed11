// Key presses of a desktop or browser keyboard as PC keystrokes: one pure function,
// shared by the window and the browser displays. A backend turns each key press of its
// own toolkit into a KeyEvent (which key, which modifiers, what text it typed) and asks
// to_keystroke() what a PC keyboard would have put into its buffer for it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace tival::platform::keymap {

// Which key was pressed, independent of any toolkit. Keys that type a character
// (letters, digits, punctuation, space) are all Character and are told apart by
// KeyEvent::base; the keypad's keys have their own names, because a keypad key is a
// digit or a cursor key depending on whether it typed text.
enum class Key : std::uint8_t {
  None,  // no key of this table: a modifier or lock key alone, an unknown key, or text
         // that arrived on its own (an input method); maps by its text only
  Character,
  Enter,
  Escape,
  Backspace,
  Tab,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  PrintScreen,
  Pause,  // Pause / Break
  Keypad0,
  Keypad1,
  Keypad2,
  Keypad3,
  Keypad4,
  Keypad5,
  Keypad6,
  Keypad7,
  Keypad8,
  Keypad9,
  KeypadDecimal,  // the keypad's '.' (or ',') / Delete key
  KeypadEnter,
  KeypadPlus,
  KeypadMinus,
  KeypadMultiply,
  KeypadDivide,
};

// The modifier keys held during the key press.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;    // the (left) Alt key, or a right Alt that is no AltGr
  bool altgr = false;  // AltGr, the third-level shift that types extra characters
  friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

struct KeyEvent {
  Key key = Key::None;
  // For Key::Character: the key's own character without Shift, in lower case: 'a' to
  // 'z', '0' to '9', ' ', and punctuation such as '-', '=', '[', '\\', ';', ','. Letters
  // follow the keyboard layout where the toolkit knows it (SDL's key symbol); a browser
  // may take it from KeyboardEvent.code ("KeyA" is 'a', "Digit1" '1', "Minus" '-',
  // "Space" ' '). 0 for every other key.
  char32_t base = 0;
  Modifiers modifiers;
  // The one Unicode character the key press typed, 0 when it typed none (a dead key, a
  // cursor key, a combination with Ctrl). Text of several characters is given as one
  // event per character, the first with the key, the rest with Key::None.
  char32_t text = 0;
  friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The keystroke a PC keyboard puts into its buffer for the key press, or nothing when
// it puts none (a modifier alone, a key without text, text that code page 437 lacks).
// No state is kept between calls, so every key press, repeats included, is mapped the
// same way wherever it comes from:
// - Alt takes precedence over Ctrl, and Ctrl over Shift, as on a PC. Alt with a letter
//   gives the letter's key code and drops its text; Alt with a digit, '-' or '=' gives
//   key codes 0x78 to 0x83. Ctrl with a letter gives the characters 1 to 26.
// - AltGr with text gives the text's character, whatever else is held (some systems
//   report AltGr as Ctrl+Alt as well); AltGr without text counts as Alt.
// - Enter, Escape, Backspace and Tab give 13, 27, 8 and 9; Shift+Tab the key code 0x0F.
// - Function keys, the cursor block and Insert/Delete/Home/End/Page Up/Page Down give
//   the PC key codes, with Shift, Ctrl and Alt as the PC has them.
// - A keypad digit or decimal key that typed text gives the text; one that typed none
//   (Num Lock off) is the cursor key printed on it.
// - Ctrl+Pause gives the break keystroke; Pause alone gives none.
// - Text becomes its code page 437 character; text that code page 437 has no glyph for
//   gives no keystroke.
// Combinations that a PC reports with a key code outside the show's accepted set
// (Alt+Enter, Ctrl+Up, ...) keep that code, so the keyboard poll drops them as a PC's.
std::optional<KeyStroke> to_keystroke(const KeyEvent& event);

}  // namespace tival::platform::keymap
