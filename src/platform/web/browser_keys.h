// A browser's keydown event as the platform-neutral key press of the shared key map.
#pragma once

#include <string_view>

#include "platform/keymap/key_map.h"

namespace tival::platform::web {

// What the page passes on from a KeyboardEvent.
struct BrowserKey {
  std::string_view key;         // KeyboardEvent.key: "a", "A", "Enter", "ArrowUp", "Dead", ...
  std::string_view code;        // KeyboardEvent.code: "KeyA", "Digit1", "Numpad8", "F1", ...
  keymap::Modifiers modifiers;  // shiftKey, ctrlKey, altKey, getModifierState("AltGraph")
};

// The key by its physical code, the text by key when key is one character. A
// combination with Ctrl or Alt (without AltGr) types no text.
keymap::KeyEvent key_event_for(const BrowserKey& event);

// A tap or click on the picture: the Enter key, so a phone can end the show and answer
// the key prompt.
keymap::KeyEvent tap_event();

}  // namespace tival::platform::web
