#include "platform/web/browser_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace tival::platform::web {
namespace {

using keymap::Modifiers;

constexpr Modifiers plain{};
constexpr Modifiers shift{.shift = true};
constexpr Modifiers ctrl{.ctrl = true};
constexpr Modifiers alt{.alt = true};
constexpr Modifiers altgr{.altgr = true};
// AltGr as Windows browsers report it: Ctrl and Alt besides.
constexpr Modifiers altgr_ctrl_alt{.ctrl = true, .alt = true, .altgr = true};

using Result = std::optional<KeyStroke>;
Result ch(int c) { return KeyStroke{static_cast<std::uint8_t>(c), 0, false}; }
Result ext(int code) { return KeyStroke{0, static_cast<std::uint8_t>(code), false}; }
const Result none = std::nullopt;

// The browser's names for a key press, through the shared key map, to the PC keystroke.
TEST(BrowserKeys, KeydownEventsBecomePcKeystrokes) {
  struct Case {
    const char* name;
    BrowserKey event;
    Result expected;
  };
  const std::vector<Case> cases{
      {"letter", {"a", "KeyA", plain}, ch('a')},
      {"shifted letter", {"A", "KeyA", shift}, ch('A')},
      {"Ctrl+C by its code", {"c", "KeyC", ctrl}, ch(3)},
      {"Ctrl+C on a layout that moves C", {"c", "KeyJ", ctrl}, ch(10)},
      {"Alt+X", {"x", "KeyX", alt}, ext(0x2D)},
      {"Alt+1", {"1", "Digit1", alt}, ext(0x78)},
      {"space", {" ", "Space", plain}, ch(' ')},
      {"Enter", {"Enter", "Enter", plain}, ch(13)},
      {"keypad Enter", {"Enter", "NumpadEnter", plain}, ch(13)},
      {"Enter of an on-screen keyboard, without a code", {"Enter", "", plain}, ch(13)},
      {"a letter without a code", {"a", "", plain}, ch('a')},
      {"Escape", {"Escape", "Escape", plain}, ch(27)},
      {"Shift+Tab", {"Tab", "Tab", shift}, ext(0x0F)},
      {"Up", {"ArrowUp", "ArrowUp", plain}, ext(0x48)},
      {"F1", {"F1", "F1", plain}, ext(0x3B)},
      {"Shift+F1", {"F1", "F1", shift}, ext(0x54)},
      {"F12", {"F12", "F12", plain}, ext(0x86)},
      {"keypad 8 with Num Lock", {"8", "Numpad8", plain}, ch('8')},
      {"keypad 8 without Num Lock", {"ArrowUp", "Numpad8", plain}, ext(0x48)},
      {"keypad plus", {"+", "NumpadAdd", plain}, ch('+')},
      {"Ctrl+Break", {"Cancel", "Pause", ctrl}, KeyStroke{0, 0, true}},
      {"Shift alone", {"Shift", "ShiftLeft", shift}, none},
      {"dead key", {"Dead", "BracketLeft", plain}, none},
      {"AltGr+Q on a German layout", {"@", "KeyQ", altgr}, ch('@')},
      {"AltGr reported with Ctrl and Alt", {"@", "KeyQ", altgr_ctrl_alt}, ch('@')},
      {"e acute on a French layout", {"\xC3\xA9", "Digit2", plain}, ch(0x82)},
      {"text outside code page 437", {"\xE2\x82\xAC", "KeyE", altgr}, none},
      {"a key of no table typing text", {"<", "IntlBackslash", plain}, ch('<')},
      {"broken UTF-8 types nothing", {"\xC3", "KeyA", plain}, none},
  };
  for (const Case& c : cases) {
    const Result got = keymap::to_keystroke(key_event_for(c.event));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(BrowserKeys, ATapIsTheEnterKey) { EXPECT_EQ(keymap::to_keystroke(tap_event()), ch(13)); }

}  // namespace
}  // namespace tival::platform::web
