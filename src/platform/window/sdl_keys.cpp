#include "platform/window/sdl_keys.h"

#include <array>
#include <string>

namespace tival::platform::window {
namespace {

using keymap::Key;

struct Named {
  SDL_Keycode sym;
  Key key;
};

constexpr std::array named_keys{
    Named{SDLK_RETURN, Key::Enter},
    Named{SDLK_RETURN2, Key::Enter},
    Named{SDLK_KP_ENTER, Key::KeypadEnter},
    Named{SDLK_ESCAPE, Key::Escape},
    Named{SDLK_BACKSPACE, Key::Backspace},
    Named{SDLK_TAB, Key::Tab},
    Named{SDLK_F1, Key::F1},
    Named{SDLK_F2, Key::F2},
    Named{SDLK_F3, Key::F3},
    Named{SDLK_F4, Key::F4},
    Named{SDLK_F5, Key::F5},
    Named{SDLK_F6, Key::F6},
    Named{SDLK_F7, Key::F7},
    Named{SDLK_F8, Key::F8},
    Named{SDLK_F9, Key::F9},
    Named{SDLK_F10, Key::F10},
    Named{SDLK_F11, Key::F11},
    Named{SDLK_F12, Key::F12},
    Named{SDLK_UP, Key::Up},
    Named{SDLK_DOWN, Key::Down},
    Named{SDLK_LEFT, Key::Left},
    Named{SDLK_RIGHT, Key::Right},
    Named{SDLK_HOME, Key::Home},
    Named{SDLK_END, Key::End},
    Named{SDLK_PAGEUP, Key::PageUp},
    Named{SDLK_PAGEDOWN, Key::PageDown},
    Named{SDLK_INSERT, Key::Insert},
    Named{SDLK_DELETE, Key::Delete},
    Named{SDLK_PRINTSCREEN, Key::PrintScreen},
    Named{SDLK_PAUSE, Key::Pause},
    Named{SDLK_KP_0, Key::Keypad0},
    Named{SDLK_KP_1, Key::Keypad1},
    Named{SDLK_KP_2, Key::Keypad2},
    Named{SDLK_KP_3, Key::Keypad3},
    Named{SDLK_KP_4, Key::Keypad4},
    Named{SDLK_KP_5, Key::Keypad5},
    Named{SDLK_KP_6, Key::Keypad6},
    Named{SDLK_KP_7, Key::Keypad7},
    Named{SDLK_KP_8, Key::Keypad8},
    Named{SDLK_KP_9, Key::Keypad9},
    Named{SDLK_KP_PERIOD, Key::KeypadDecimal},
    Named{SDLK_KP_COMMA, Key::KeypadDecimal},
    Named{SDLK_KP_PLUS, Key::KeypadPlus},
    Named{SDLK_KP_MINUS, Key::KeypadMinus},
    Named{SDLK_KP_MULTIPLY, Key::KeypadMultiply},
    Named{SDLK_KP_DIVIDE, Key::KeypadDivide},
};

constexpr char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

keymap::KeyEvent event_for(const SDL_Keysym& key) {
  for (const auto& named : named_keys) {
    if (named.sym == key.sym) return keymap::KeyEvent{named.key, 0, {}, 0};
  }
  // Keys that type a character have the character as their symbol.
  const auto sym = static_cast<std::uint32_t>(key.sym);
  if ((sym & SDLK_SCANCODE_MASK) == 0 && sym >= ' ' && sym != SDLK_DELETE) {
    return keymap::KeyEvent{Key::Character, lower(static_cast<char32_t>(sym)), {}, 0};
  }
  return keymap::KeyEvent{};
}

}  // namespace

std::u32string code_points_of(std::string_view utf8) {
  std::u32string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    std::size_t length = 0;
    if (lead < 0x80) length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (length == 0 || at + length > utf8.size()) {
      ++at;
      continue;
    }
    char32_t point = length == 1 ? lead : lead & (0x7FU >> length);
    bool whole = true;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + i]);
      if ((next & 0xC0U) != 0x80U) whole = false;
      point = (point << 6U) | (next & 0x3FU);
    }
    if (whole) out.push_back(point);
    at += whole ? length : 1;
  }
  return out;
}

std::vector<keymap::KeyEvent> key_events(const SDL_Keysym& key, std::string_view text_utf8) {
  keymap::KeyEvent event = event_for(key);
  const std::u32string text = code_points_of(text_utf8);
  const auto mod = static_cast<unsigned>(key.mod);
  event.modifiers.shift = (mod & KMOD_SHIFT) != 0;
  event.modifiers.ctrl = (mod & KMOD_CTRL) != 0;
  event.modifiers.alt = (mod & KMOD_LALT) != 0;
  event.modifiers.altgr = (mod & KMOD_MODE) != 0;
  if ((mod & KMOD_RALT) != 0) {
    // On layouts with a third level the right Alt types other characters: AltGr. On
    // others it is a second Alt, and its text (if any) is the key's own character.
    const bool types_other = !text.empty() && lower(text.front()) != event.base;
    (types_other ? event.modifiers.altgr : event.modifiers.alt) = true;
  }
  std::vector<keymap::KeyEvent> events;
  event.text = text.empty() ? 0 : text.front();
  events.push_back(event);
  for (std::size_t i = 1; i < text.size(); ++i)
    events.push_back({keymap::Key::None, 0, {}, text[i]});
  return events;
}

std::vector<keymap::KeyEvent> text_events(std::string_view text_utf8) {
  std::vector<keymap::KeyEvent> events;
  for (char32_t point : code_points_of(text_utf8))
    events.push_back({keymap::Key::None, 0, {}, point});
  return events;
}

}  // namespace tival::platform::window
