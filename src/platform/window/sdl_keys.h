// SDL's key and text events as the platform-neutral key events of the key mapping.
#pragma once

#include <SDL.h>

#include <string_view>
#include <vector>

#include "platform/keymap/key_map.h"

namespace tival::platform::window {

// The key press of a KEYDOWN with the text of the TEXTINPUT that SDL queued right behind
// it (empty when none did): one event, or one per character when the text holds several.
// A right Alt counts as AltGr when its text is not the key's own character.
std::vector<keymap::KeyEvent> key_events(const SDL_Keysym& key, std::string_view text_utf8);

// Text that arrived without a key press of its own (an input method): one event per
// character.
std::vector<keymap::KeyEvent> text_events(std::string_view text_utf8);

// The code points of UTF-8 text; a broken sequence is skipped.
std::u32string code_points_of(std::string_view utf8);

}  // namespace tival::platform::window
