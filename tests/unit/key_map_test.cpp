/*
 * Checks how to_keystroke turns a key event, made of a key, the held modifiers and the typed text,
 * into a PC keystroke or into nothing. Every row goes through one parameterised test that compares
 * the character, the key code and the break flag. The small helpers build the events and expected
 * results so that a row stays on one line. The mapping is wider than what the keyboard poll
 * accepts: codes such as 0x8D for Ctrl+Up are expected here, although the poll drops them later.
 */
#include "platform/keymap/key_map.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tival::platform::keymap {
namespace {

constexpr Modifiers plain{};
// Flags that are not named stay unset. Designated initializers must follow the order in which the
// members are declared: shift, ctrl, alt, altgr.
constexpr Modifiers shift{.shift = true};
constexpr Modifiers ctrl{.ctrl = true};
constexpr Modifiers alt{.alt = true};
// AltGr goes by its text: with '@' it gives '@', even when Ctrl and Alt are reported too. With no
// text it acts as Alt, so AltGr+x gives code 0x2D.
constexpr Modifiers altgr{.altgr = true};
constexpr Modifiers ctrl_shift{.shift = true, .ctrl = true};
// Alt wins over Ctrl when both are held without AltGr: x gives the Alt code 0x2D and not the
// control character 24.
constexpr Modifiers ctrl_alt{.ctrl = true, .alt = true};
constexpr Modifiers alt_shift{.shift = true, .alt = true};
// How some systems report AltGr: as Ctrl and Alt besides.
constexpr Modifiers altgr_as_ctrl_alt{.ctrl = true, .alt = true, .altgr = true};

// For keys named by the enumeration, so the base character is 0. Text 0 means that nothing was
// typed, which matters on the keypad: Keypad7 with '7' gives the digit, and without text it gives
// Home, 0x47. With Ctrl held the text is ignored, so Keypad4 gives Ctrl+Left, 0x73.
KeyEvent key(Key k, Modifiers held = plain, char32_t text = 0) { return {k, 0, held, text}; }
// The base is the key itself and the text is what it produced: Shift+1 has base '1' and text '!'.
// Plain and shifted keys follow the text, so a dead key with text 0 gives nothing. Ctrl and Alt
// follow the base, so Ctrl+s gives 19 even if the text says 's'.
KeyEvent typed(char32_t base, Modifiers held, char32_t text) {
  return {Key::Character, base, held, text};
}

using Result = std::optional<KeyStroke>;
// A character keystroke has key code 0 here. Ctrl with a letter gives its place in the alphabet:
// 'z' is 122, and 122 - 96 = 26. Other text is converted to code page 437, so U+00FC becomes 0x81,
// and text without a glyph there, such as the euro sign, gives no keystroke.
Result ch(int c) { return KeyStroke{static_cast<std::uint8_t>(c), 0, false}; }
// Character 0 marks an extended key. F1 to F10 run on from a start that depends on the modifier:
// 0x3B plain, 0x54 Shift, 0x5E Ctrl and 0x68 Alt, so Shift+F10 is 0x54 + 9 = 0x5D. F11 and F12 lie
// outside those runs, from 0x85 on.
Result ext(int code) { return KeyStroke{0, static_cast<std::uint8_t>(code), false}; }
// No keystroke at all, as for a modifier pressed alone. Rows named OutsideTheSet are different:
// they do expect a keystroke with a code.
const Result none = std::nullopt;
// Both codes are zero, so only the flag tells a break from an empty keystroke.
const Result break_key = KeyStroke{0, 0, true};

struct Case {
  // Also becomes the test's name through the generator at the end of the table, so it must be
  // unique and may hold only letters, digits and underscores.
  const char* name;
  KeyEvent event;
  Result expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class KeyMapTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyMapTest, GivesThePcKeystroke) {
  const Case& c = GetParam();
  const Result got = to_keystroke(c.event);
  // Has to stop the test on a mismatch: the lines below dereference both optionals, and doing that
  // to an empty one is undefined. Once the two agree, testing got alone is enough.
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (got) {
    // The fields are compared one by one so that a failure shows which of them is wrong.
    EXPECT_EQ(got->character, c.expected->character);
    EXPECT_EQ(got->key_code, c.expected->key_code);
    EXPECT_EQ(got->is_break, c.expected->is_break);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapTest,
    ::testing::Values(
        // Character keys: their text, Ctrl and Alt by the key itself.
        Case{"Letter", typed('a', plain, 'a'), ch('a')},
        Case{"ShiftLetter", typed('a', shift, 'A'), ch('A')},
        Case{"DeadKeyTypesNothing", typed('a', plain, 0), none},
        Case{"CtrlA", typed('a', ctrl, 0), ch(1)},
        Case{"CtrlZ", typed('z', ctrl, 0), ch(26)},
        Case{"CtrlShiftCIsCtrlC", typed('c', ctrl_shift, 0), ch(3)},
        Case{"CtrlLetterIgnoresText", typed('s', ctrl, 's'), ch(19)},
        Case{"Ctrl2", typed('2', ctrl, 0), ext(0x03)},
        Case{"Ctrl6", typed('6', ctrl, 0), ch(0x1E)},
        Case{"CtrlMinus", typed('-', ctrl, 0), ch(0x1F)},
        Case{"CtrlLeftBracketIsEscape", typed('[', ctrl, 0), ch(27)},
        Case{"Ctrl1MakesNoKeystroke", typed('1', ctrl, 0), none},
        Case{"AltQFirstOfRow", typed('q', alt, 'q'), ext(0x10)},
        Case{"AltPLastOfRow", typed('p', alt, 'p'), ext(0x19)},
        Case{"AltA", typed('a', alt, 'a'), ext(0x1E)},
        Case{"AltL", typed('l', alt, 'l'), ext(0x26)},
        Case{"AltZ", typed('z', alt, 'z'), ext(0x2C)},
        Case{"AltM", typed('m', alt, 'm'), ext(0x32)},
        Case{"AltXDropsItsText", typed('x', alt, 'x'), ext(0x2D)},
        Case{"AltShiftX", typed('x', alt_shift, 'X'), ext(0x2D)},
        Case{"AltBeforeCtrl", typed('x', ctrl_alt, 0), ext(0x2D)},
        Case{"AltCapitalBase", typed('X', alt, 'x'), ext(0x2D)},
        Case{"Alt1", typed('1', alt, '1'), ext(0x78)},
        Case{"Alt9", typed('9', alt, '9'), ext(0x80)},
        Case{"Alt0", typed('0', alt, '0'), ext(0x81)},
        Case{"AltMinus", typed('-', alt, '-'), ext(0x82)},
        Case{"AltEquals", typed('=', alt, '='), ext(0x83)},
        Case{"AltBracketOutsideTheSet", typed('[', alt, '['), ext(0x1A)},
        Case{"AltNonAsciiKey", typed(U'\u00E9', alt, U'\u00E9'), none},
        Case{"Digit", typed('1', plain, '1'), ch('1')},
        Case{"ShiftDigit", typed('1', shift, '!'), ch('!')},
        Case{"Space", typed(' ', plain, ' '), ch(' ')},
        Case{"CtrlSpace", typed(' ', ctrl, 0), ch(' ')},
        Case{"Tilde", typed('`', shift, '~'), ch('~')},
        // Unicode text to code page 437.
        Case{"UmlautToCodePage", typed(U'\u00FC', plain, U'\u00FC'), ch(0x81)},
        Case{"SharpS", typed(U'\u00DF', plain, U'\u00DF'), ch(0xE1)},
        Case{"SuperscriptTwoIs253", typed('2', altgr, U'\u00B2'), ch(0xFD)},
        Case{"NoBreakSpaceIs255", key(Key::None, plain, U'\u00A0'), ch(0xFF)},
        Case{"EuroHasNoGlyph", typed('e', altgr, U'\u20AC'), none},
        Case{"EmojiHasNoGlyph", key(Key::None, plain, U'\U0001F600'), none},
        Case{"TextOfAnInputMethod", key(Key::None, plain, U'\u00E9'), ch(0x82)},
        Case{"ModifierAlone", key(Key::None, shift), none},
        // AltGr by its text.
        Case{"AltGrAt", typed('q', altgr, '@'), ch('@')},
        Case{"AltGrReportedAsCtrlAlt", typed('q', altgr_as_ctrl_alt, '@'), ch('@')},
        Case{"AltGrBrace", typed('7', altgr, '{'), ch('{')},
        Case{"AltGrWithoutTextIsAlt", typed('x', altgr, 0), ext(0x2D)},
        // Enter, Escape, Backspace, Tab.
        Case{"Enter", key(Key::Enter), ch(13)},
        Case{"ShiftEnter", key(Key::Enter, shift), ch(13)},
        Case{"CtrlEnter", key(Key::Enter, ctrl), ch(10)},
        Case{"AltEnterOutsideTheSet", key(Key::Enter, alt), ext(0x1C)},
        Case{"KeypadEnter", key(Key::KeypadEnter), ch(13)},
        Case{"AltKeypadEnter", key(Key::KeypadEnter, alt), ext(0xA6)},
        Case{"Escape", key(Key::Escape), ch(27)},
        Case{"AltEscapeOutsideTheSet", key(Key::Escape, alt), ext(0x01)},
        Case{"Backspace", key(Key::Backspace), ch(8)},
        Case{"CtrlBackspace", key(Key::Backspace, ctrl), ch(0x7F)},
        Case{"AltBackspaceOutsideTheSet", key(Key::Backspace, alt), ext(0x0E)},
        Case{"Tab", key(Key::Tab), ch(9)},
        Case{"ShiftTab", key(Key::Tab, shift), ext(0x0F)},
        Case{"CtrlTabOutsideTheSet", key(Key::Tab, ctrl), ext(0x94)},
        Case{"AltTab", key(Key::Tab, alt), ext(0xA5)},
        // Function keys.
        Case{"F1", key(Key::F1), ext(0x3B)},
        Case{"F10", key(Key::F10), ext(0x44)},
        Case{"F11", key(Key::F11), ext(0x85)},
        Case{"F12", key(Key::F12), ext(0x86)},
        Case{"ShiftF1", key(Key::F1, shift), ext(0x54)},
        Case{"ShiftF10", key(Key::F10, shift), ext(0x5D)},
        Case{"ShiftF11", key(Key::F11, shift), ext(0x87)},
        Case{"ShiftF12", key(Key::F12, shift), ext(0x88)},
        Case{"CtrlF1", key(Key::F1, ctrl), ext(0x5E)},
        Case{"CtrlF10", key(Key::F10, ctrl), ext(0x67)},
        Case{"CtrlF11", key(Key::F11, ctrl), ext(0x89)},
        Case{"CtrlF12", key(Key::F12, ctrl), ext(0x8A)},
        Case{"AltF1", key(Key::F1, alt), ext(0x68)},
        Case{"AltF10", key(Key::F10, alt), ext(0x71)},
        Case{"AltF11", key(Key::F11, alt), ext(0x8B)},
        Case{"AltF12", key(Key::F12, alt), ext(0x8C)},
        Case{"F5", key(Key::F5), ext(0x3F)},
        // The cursor block.
        Case{"Home", key(Key::Home), ext(0x47)},
        Case{"Up", key(Key::Up), ext(0x48)},
        Case{"PageUp", key(Key::PageUp), ext(0x49)},
        Case{"Left", key(Key::Left), ext(0x4B)},
        Case{"Right", key(Key::Right), ext(0x4D)},
        Case{"End", key(Key::End), ext(0x4F)},
        Case{"Down", key(Key::Down), ext(0x50)},
        Case{"PageDown", key(Key::PageDown), ext(0x51)},
        Case{"Insert", key(Key::Insert), ext(0x52)},
        Case{"Delete", key(Key::Delete), ext(0x53)},
        Case{"ShiftUpIsUp", key(Key::Up, shift), ext(0x48)},
        Case{"CtrlLeft", key(Key::Left, ctrl), ext(0x73)},
        Case{"CtrlRight", key(Key::Right, ctrl), ext(0x74)},
        Case{"CtrlEnd", key(Key::End, ctrl), ext(0x75)},
        Case{"CtrlPageDown", key(Key::PageDown, ctrl), ext(0x76)},
        Case{"CtrlHome", key(Key::Home, ctrl), ext(0x77)},
        Case{"CtrlPageUp", key(Key::PageUp, ctrl), ext(0x84)},
        Case{"CtrlUpOutsideTheSet", key(Key::Up, ctrl), ext(0x8D)},
        Case{"AltDownOutsideTheSet", key(Key::Down, alt), ext(0xA0)},
        Case{"CtrlDeleteOutsideTheSet", key(Key::Delete, ctrl), ext(0x93)},
        Case{"CtrlPrintScreen", key(Key::PrintScreen, ctrl), ext(0x72)},
        Case{"PrintScreenAlone", key(Key::PrintScreen), none},
        Case{"CtrlPauseIsBreak", key(Key::Pause, ctrl), break_key},
        Case{"PauseAlone", key(Key::Pause), none},
        // The keypad: a digit with text, a cursor key without.
        Case{"Keypad7Digit", key(Key::Keypad7, plain, '7'), ch('7')},
        Case{"Keypad7Home", key(Key::Keypad7), ext(0x47)},
        Case{"Keypad3PageDown", key(Key::Keypad3), ext(0x51)},
        Case{"Keypad0Insert", key(Key::Keypad0), ext(0x52)},
        Case{"Keypad5CentreOutsideTheSet", key(Key::Keypad5), ext(0x4C)},
        Case{"KeypadDecimalText", key(Key::KeypadDecimal, plain, ','), ch(',')},
        Case{"KeypadDecimalDelete", key(Key::KeypadDecimal), ext(0x53)},
        Case{"CtrlKeypad4IsCtrlLeft", key(Key::Keypad4, ctrl, '4'), ext(0x73)},
        Case{"AltKeypadDigitMakesNoKeystroke", key(Key::Keypad2, alt), none},
        Case{"KeypadPlus", key(Key::KeypadPlus, plain, '+'), ch('+')},
        Case{"CtrlKeypadPlus", key(Key::KeypadPlus, ctrl), ext(0x90)},
        Case{"AltKeypadMinus", key(Key::KeypadMinus, alt, '-'), ext(0x4A)},
        Case{"KeypadMultiply", key(Key::KeypadMultiply, plain, '*'), ch('*')},
        Case{"AltKeypadMultiply", key(Key::KeypadMultiply, alt), ext(0x37)},
        Case{"CtrlKeypadDivide", key(Key::KeypadDivide, ctrl), ext(0x95)}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace tival::platform::keymap
