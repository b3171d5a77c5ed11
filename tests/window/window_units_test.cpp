// The window's pure parts: the backend choice, the picture's rectangle, console fonts
// and SDL's key events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>

#include "platform/select/choice.h"
#include "platform/select/window_backends.h"
#include "platform/window/layout.h"
#include "platform/window/psf_font.h"
#include "platform/window/sdl_keys.h"
#include "platform/window/teletype.h"

namespace tival::platform::window {
namespace {

using platform::ChoiceInputs;
using platform::DisplayChoice;
using platform::DisplayKind;
using Text = std::optional<std::string>;
const Text unset = std::nullopt;

struct ChoiceCase {
  const char* name;
  ChoiceInputs inputs;
  DisplayChoice expected;
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, PicksTheDisplay) {
  const ChoiceCase& c = GetParam();
  const DisplayChoice got = choose_display(c.inputs);
  EXPECT_EQ(got.kind, c.expected.kind);
  EXPECT_EQ(got.video_drivers, c.expected.video_drivers);
  EXPECT_EQ(got.headless_if_no_driver, c.expected.headless_if_no_driver);
}

using enum DisplayKind;
using Drivers = std::vector<std::string>;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Environments, ChoiceTest,
    ::testing::Values(
        // has terminal, TIVAL_DISPLAY, DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER
        ChoiceCase{"TerminalByDefault", {true, unset, ":0", unset, unset}, {Terminal, {}, false}},
        ChoiceCase{"TerminalByName", {false, "terminal", ":0", unset, unset}, {Terminal, {}, false}},
        ChoiceCase{"WindowByNameBesideATerminal", {true, "window", ":0", unset, unset}, {Window, Drivers{"x11"}, false}},
        ChoiceCase{"WindowByNameWithoutWindowSystem", {false, "window", unset, unset, unset}, {Window, {}, false}},
        ChoiceCase{"WindowByNameEmptyDisplay", {false, "window", "", "", unset}, {Window, {}, false}},
        ChoiceCase{"NoTerminalX11", {false, unset, ":0", unset, unset}, {Window, Drivers{"x11"}, true}},
        ChoiceCase{"NoTerminalWayland", {false, unset, unset, "wayland-0", unset}, {Window, Drivers{"wayland"}, true}},
        ChoiceCase{"NoTerminalBoth", {false, unset, ":0", "wayland-0", unset}, {Window, Drivers{"x11", "wayland"}, true}},
        ChoiceCase{"NoTerminalNoWindowSystem", {false, unset, unset, unset, unset}, {Headless, {}, false}},
        ChoiceCase{"UnknownNameIsUnset", {false, "fancy", ":0", unset, unset}, {Window, Drivers{"x11"}, true}},
        ChoiceCase{"DummyOnPurpose", {false, unset, unset, unset, "dummy"}, {Window, Drivers{"dummy"}, true}},
        ChoiceCase{"DummyByNameBesideATerminal", {true, "window", unset, unset, "dummy"}, {Window, Drivers{"dummy"}, false}},
        ChoiceCase{"VideoDriverOverridesDisplay", {false, unset, ":0", unset, "wayland"}, {Window, Drivers{"wayland"}, true}},
        ChoiceCase{"VideoDriverList", {false, "window", unset, unset, "wayland,,x11"}, {Window, Drivers{"wayland", "x11"}, false}},
        ChoiceCase{"EmptyVideoDriverIsUnset", {false, unset, ":1", unset, ""}, {Window, Drivers{"x11"}, true}},
        ChoiceCase{"TerminalWinsOverVideoDriver", {true, unset, unset, unset, "dummy"}, {Terminal, {}, false}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ScreensaverWindowTest, TakesAWindowIdOnly) {
  struct Case {
    const char* name = "";
    std::optional<std::string> value;
    std::optional<unsigned long> id;
  };
  const Case cases[] = {
      {"Hexadecimal", "0x2a00007", 0x2a00007UL},
      {"Decimal", "44040199", 44040199UL},
      {"Unset", std::nullopt, std::nullopt},
      {"Empty", "", std::nullopt},
      {"Zero", "0", std::nullopt},
      {"Trailing", "0x2a00007 ", std::nullopt},
      {"Negative", "-5", std::nullopt},
      {"Leading blank", " 12", std::nullopt},
      {"Words", "root", std::nullopt},
      {"Beyond 29 bits", "0x20000000", std::nullopt},
      {"Far beyond", "99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(screensaver_window(c.value), c.id) << c.name;
}

struct RectCase {
  const char* name;
  Size output;
  Rect expected;
  friend void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }
};

class PictureRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(PictureRectTest, LargestCentredFourToThree) {
  const RectCase& c = GetParam();
  EXPECT_EQ(picture_rect(c.output), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Outputs, PictureRectTest,
    ::testing::Values(
        RectCase{"Exact", {640, 480}, {0, 0, 640, 480}},
        RectCase{"Wide", {1000, 480}, {180, 0, 640, 480}},
        RectCase{"Tall", {640, 1000}, {0, 260, 640, 480}},
        RectCase{"OddWide", {1001, 333}, {278, 0, 444, 333}},
        RectCase{"OddTall", {641, 999}, {0, 259, 641, 481}},
        RectCase{"TinyTall", {1, 1}, {0, 0, 1, 1}},
        RectCase{"Empty", {0, 480}, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(InitialWindowSizeTest, LargestWholeMultipleInThreeQuarters) {
  EXPECT_EQ(initial_window_size({1024, 768}), (Size{640, 480}));
  EXPECT_EQ(initial_window_size({1280, 1024}), (Size{960, 720}));
  EXPECT_EQ(initial_window_size({1920, 1080}), (Size{960, 720}));
  EXPECT_EQ(initial_window_size({3840, 2160}), (Size{1920, 1440}));
  EXPECT_EQ(initial_window_size({800, 600}), (Size{640, 480})) << "never below 640 x 480";
  EXPECT_EQ(initial_window_size({0, 0}), (Size{640, 480}));
}

// A PSF 2 font of three glyphs: glyph 1 for 'A' and U+0391, glyph 2 for a sequence only.
std::vector<std::uint8_t> small_psf2() {
  std::vector<std::uint8_t> bytes = {0x72, 0xb5, 0x4a, 0x86, 0,  0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0,
                                     3,    0,    0,    0,    16, 0, 0, 0, 16, 0, 0, 0, 8, 0, 0, 0};
  for (int glyph = 0; glyph < 3; ++glyph) {
    for (int row = 0; row < 16; ++row) bytes.push_back(static_cast<std::uint8_t>(glyph * 16 + row));
  }
  const std::vector<std::uint8_t> table = {
      ' ', 0xFF, 'A', 0xCE, 0x91, 0xFF, 0xFE, 'e', 0xCC, 0x81, 0xFF};
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}

TEST(PsfFontTest, FindsGlyphsThroughTheUnicodeTable) {
  const auto bytes = small_psf2();
  const auto font = parse_psf(bytes);
  ASSERT_TRUE(font.has_value());
  ASSERT_TRUE(font->glyph_for(U'\u0391').has_value());
  EXPECT_EQ((*font->glyph_for(U'\u0391'))[0], 16) << "the second glyph";
  EXPECT_EQ((*font->glyph_for('A'))[15], 31);
  EXPECT_FALSE(font->glyph_for('e').has_value()) << "a sequence names no single character";
}

TEST(PsfFontTest, RefusesBrokenFonts) {
  auto bytes = small_psf2();
  bytes.resize(32 + 3 * 16 - 1);
  EXPECT_FALSE(parse_psf(bytes).has_value()) << "glyphs cut short";
  bytes = small_psf2();
  bytes[16] = 0xFF;  // a glyph count beyond the file
  bytes[17] = 0xFF;
  EXPECT_FALSE(parse_psf(bytes).has_value());
  bytes = small_psf2();
  bytes[28] = 9;  // 9 pixels wide
  EXPECT_FALSE(parse_psf(bytes).has_value());
  const std::vector<std::uint8_t> nothing = {0x36, 0x04};
  EXPECT_FALSE(parse_psf(nothing).has_value());
}

TEST(PsfFontTest, TheInstalledFontsHoldCodePage437) {
  const auto fonts = load_console_fonts();
  ASSERT_FALSE(fonts.empty()) << "no console font in /usr/share/consolefonts (console-setup-linux)";
  const Cp437Glyphs glyphs = cp437_glyphs_from(fonts);
  EXPECT_EQ(glyphs.missing, 0);
  EXPECT_EQ(glyphs.glyphs[' '], Glyph{}) << "a blank";
  EXPECT_NE(glyphs.glyphs['A'], Glyph{});
  Glyph full{};
  full.fill(0xFF);
  EXPECT_EQ(glyphs.glyphs[0xDB], full) << "the full block";
}

// SDL's key events as the PC keystrokes they become.
struct SdlKeyCase {
  const char* name;
  SDL_Keycode sym;
  Uint16 mod;
  const char* text;
  std::vector<KeyStroke> expected;
  friend void PrintTo(const SdlKeyCase& c, std::ostream* os) { *os << c.name; }
};

class SdlKeyTest : public ::testing::TestWithParam<SdlKeyCase> {};

TEST_P(SdlKeyTest, BecomesKeystrokes) {
  const SdlKeyCase& c = GetParam();
  SDL_Keysym key{};
  key.sym = c.sym;
  key.mod = c.mod;
  std::vector<KeyStroke> got;
  for (const auto& event : key_events(key, c.text)) {
    if (const auto stroke = keymap::to_keystroke(event)) got.push_back(*stroke);
  }
  EXPECT_EQ(got, c.expected);
}

KeyStroke ch(int c) { return {static_cast<std::uint8_t>(c), 0, false}; }
KeyStroke ext(int code) { return {0, static_cast<std::uint8_t>(code), false}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Events, SdlKeyTest,
    ::testing::Values(
        SdlKeyCase{"LetterWithText", SDLK_a, KMOD_NONE, "a", {ch('a')}},
        SdlKeyCase{"ShiftLetter", SDLK_a, KMOD_LSHIFT, "A", {ch('A')}},
        SdlKeyCase{"CtrlLetterNoText", SDLK_c, KMOD_LCTRL, "", {ch(3)}},
        SdlKeyCase{"LeftAltDropsText", SDLK_x, KMOD_LALT, "x", {ext(0x2D)}},
        SdlKeyCase{"RightAltSameTextIsAlt", SDLK_x, KMOD_RALT, "x", {ext(0x2D)}},
        SdlKeyCase{"RightAltOtherTextIsAltGr", SDLK_q, KMOD_RALT, "@", {ch('@')}},
        SdlKeyCase{"RightAltNoTextIsAlt", SDLK_F1, KMOD_RALT, "", {ext(0x68)}},
        SdlKeyCase{"ModeKeyIsAltGr", SDLK_e, KMOD_MODE, "\xC3\xA9", {ch(0x82)}},
        SdlKeyCase{"KeypadWithText", SDLK_KP_7, KMOD_NUM, "7", {ch('7')}},
        SdlKeyCase{"KeypadWithoutText", SDLK_KP_7, KMOD_NONE, "", {ext(0x47)}},
        SdlKeyCase{"KeypadPeriodWithoutText", SDLK_KP_PERIOD, KMOD_NONE, "", {ext(0x53)}},
        SdlKeyCase{"Enter", SDLK_RETURN, KMOD_NONE, "", {ch(13)}},
        SdlKeyCase{"ShiftTab", SDLK_TAB, KMOD_RSHIFT, "", {ext(0x0F)}},
        SdlKeyCase{"CtrlPause", SDLK_PAUSE, KMOD_RCTRL, "", {KeyStroke{0, 0, true}}},
        SdlKeyCase{"F12", SDLK_F12, KMOD_NONE, "", {ext(0x86)}},
        SdlKeyCase{"CtrlHome", SDLK_HOME, KMOD_LCTRL, "", {ext(0x77)}},
        SdlKeyCase{"ShiftAlone", SDLK_LSHIFT, KMOD_LSHIFT, "", {}},
        SdlKeyCase{"DeadKey", SDLK_CARET, KMOD_NONE, "", {}},
        SdlKeyCase{"UmlautToCodePage", SDLK_u, KMOD_NONE, "\xC3\xBC", {ch(0x81)}},
        SdlKeyCase{"TextWithoutGlyphDropped", SDLK_e, KMOD_RALT, "\xE2\x82\xAC", {}},
        SdlKeyCase{"TwoCharactersOfText", SDLK_a, KMOD_NONE, "ab", {ch('a'), ch('b')}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SdlTextTest, BrokenUtf8IsSkipped) {
  EXPECT_EQ(code_points_of("a\xC3z\xE2\x82\xAC"), (std::u32string{U'a', U'z', U'\u20AC'}));
  EXPECT_EQ(code_points_of("\xF0\x9F\x98"), std::u32string{});
}

// The teletype over the graphics screen: wraps at 40 columns, scrolls at row 25.
TEST(TeletypeTest, WrapsAndScrolls) {
  Cp437Glyphs glyphs;
  glyphs.glyphs['A'].fill(0xFF);  // a full cell
  glyphs.glyphs['B'].fill(0xFF);
  constexpr std::uint32_t fore = 1;
  constexpr std::uint32_t back = 2;
  constexpr std::uint32_t untouched = 7;
  const auto cell = [&](const std::vector<std::uint32_t>& pixels, int row, int column) {
    return pixels[static_cast<std::size_t>((row * 8 + 4) * 320 + column * 8 + 4)];
  };
  Teletype teletype;
  std::string text = "A";
  for (int i = 0; i < 24; ++i) text += "\r\n";
  text += std::string(40, 'B') + " \a";  // the 40th B wraps: scrolls once
  EXPECT_EQ(teletype.write(text), 1) << "one bell";
  std::vector<std::uint32_t> pixels(320 * 200, untouched);
  teletype.draw(pixels, 320, glyphs, fore, back);
  EXPECT_EQ(cell(pixels, 0, 0), untouched) << "the A scrolled away";
  EXPECT_EQ(cell(pixels, 23, 0), fore) << "the Bs moved up a row";
  EXPECT_EQ(cell(pixels, 23, 39), fore);
  EXPECT_EQ(cell(pixels, 24, 0), back) << "the blank after the wrap";
  EXPECT_EQ(cell(pixels, 24, 1), untouched);
  teletype.clear();
  std::vector<std::uint32_t> cleared(320 * 200, untouched);
  teletype.draw(cleared, 320, glyphs, fore, back);
  EXPECT_EQ(cleared, std::vector<std::uint32_t>(320 * 200, untouched));
}

// The teletype's rows as text: each glyph's top row of pixels is its byte, so the
// drawn cells read back as the bytes written; a cell never written reads as '.'.
std::vector<std::string> teletype_rows(const Teletype& teletype) {
  Cp437Glyphs glyphs;
  for (std::size_t byte = 0; byte < glyphs.glyphs.size(); ++byte) {
    glyphs.glyphs[byte][0] = static_cast<std::uint8_t>(byte);
  }
  constexpr std::uint32_t untouched = 7;
  std::vector<std::uint32_t> pixels(320 * 200, untouched);
  teletype.draw(pixels, 320, glyphs, 1, 0);
  std::vector<std::string> rows;
  for (int row = 0; row < Teletype::rows; ++row) {
    std::string text;
    for (int column = 0; column < Teletype::columns; ++column) {
      const auto* top = &pixels[static_cast<std::size_t>(row * 8 * 320 + column * 8)];
      if (top[0] == untouched) {
        text += '.';
        continue;
      }
      unsigned byte = 0;
      for (int x = 0; x < 8; ++x) byte = (byte << 1U) | (top[x] == 1 ? 1U : 0U);
      text += static_cast<char>(byte);
    }
    const auto end = text.find_last_not_of('.');
    rows.push_back(end == std::string::npos ? "" : text.substr(0, end + 1));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

struct WordsCase {
  const char* name;
  std::string before;  // written first, as a report would be
  std::string words;
  int keep_rows;
  bool written;
  std::vector<std::string> rows;
};

class TeletypeWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(TeletypeWordsTest, BreaksAtBlanksWhereTheyFit) {
  const WordsCase& c = GetParam();
  Teletype teletype;
  teletype.write(c.before);
  EXPECT_EQ(teletype.write_words(c.words, c.keep_rows), c.written);
  EXPECT_EQ(teletype_rows(teletype), c.rows);
}

const std::string forty(40, 'x');
const std::string thirty_nine(39, 'y');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, TeletypeWordsTest,
    ::testing::Values(
        WordsCase{"UnderTheReport", "\r\nReport\r\n", "what to do", 3, true, {"", "Report", "what to do"}},
        WordsCase{"FromTheNextRowAfterAPartLine", "abc", "words", 3, true, {"abc", "words"}},
        // A line of exactly 40 and a word that would make it 41.
        WordsCase{"FullLineThenNext", "", thirty_nine + " z " + forty, 3, true, {thirty_nine, "z", forty}},
        WordsCase{"WordLongerThanALineIsCut", "", forty + "ab cd", 3, true, {forty, "ab cd"}},
        WordsCase{"NotAsciiShownAsQuestionMarks", "", "caf\xC3\xA9 \x1B[2K", 3, true, {"caf? ?[2K"}},
        WordsCase{"EmptyWritesNothing", "a\r\n", "", 3, false, {"a"}},
        // 20 rows used: 3 lines need 3 rows plus 3 to spare, 26 > 25.
        WordsCase{"NoRoomAbovePromptWritesNothing", std::string(20, '\n'), forty + forty + "x", 3,
                  false, {}},
        WordsCase{"JustFits", std::string(19, '\n'), forty + forty + "x", 3, true,
                  {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                   forty, forty, "x"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Without a terminal (a desktop launcher), only a file or a pipe is a redirection: the
// null device and a socket are the console, like a terminal. From a terminal, only a
// terminal is the console, as for the terminal display.
TEST(ConsoleRuleTest, OnlyFilesAndPipesAreRedirections) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int sockets[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int null_device = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null_device, 0);
  int pty_master = -1;
  int pty_slave = -1;
  ASSERT_EQ(::openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr), 0);

  struct Case {
    const char* name;
    int fd;
    bool console_without_terminal;
    bool console_from_terminal;
  };
  for (const Case& c : {Case{"a regular file", ::fileno(file), false, false},
                        Case{"a pipe's read end", pipe_ends[0], false, false},
                        Case{"a pipe's write end", pipe_ends[1], false, false},
                        Case{"a socket (a journal)", sockets[0], true, false},
                        Case{"the null device", null_device, true, false},
                        Case{"a terminal", pty_slave, true, true}}) {
    EXPECT_EQ(counts_as_console(c.fd, false), c.console_without_terminal) << c.name;
    EXPECT_EQ(counts_as_console(c.fd, true), c.console_from_terminal)
        << c.name << ", from a terminal";
  }

  std::fclose(file);
  for (int fd :
       {pipe_ends[0], pipe_ends[1], sockets[0], sockets[1], null_device, pty_master, pty_slave}) {
    ::close(fd);
  }
}

}  // namespace
}  // namespace tival::platform::window
