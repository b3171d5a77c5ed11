#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>

#include "services/keyboard.h"

namespace tival::platform::terminal {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string polls_as;  // what the show's poll makes of the keys, joined; "-" for dropped
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

// What the poll gives for each decoded key, in order: its String, or "-" when dropped.
std::string polled(const std::deque<KeyStroke>& keys) {
  std::string out;
  for (const auto& key : keys) {
    const auto result = services::key_result(key);
    out += result ? *result : std::string("-");
  }
  return out;
}

std::string ext(int code) { return std::string{'\0', static_cast<char>(code)}; }

class KeyDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTest, WholeAndByteByByte) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(polled(decode_all(c.bytes)), c.polls_as) << "fed whole";
  KeyDecoder decoder;
  for (char byte : c.bytes) decoder.feed(std::string_view(&byte, 1));
  decoder.flush();
  std::deque<KeyStroke> keys;
  while (const auto key = decoder.next()) keys.push_back(*key);
  EXPECT_EQ(polled(keys), c.polls_as) << "fed byte by byte";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecoderTest,
    ::testing::Values(
        DecodeCase{"Letter", "a", "a"},
        DecodeCase{"CtrlC", "\x03", "\x03"},
        DecodeCase{"CtrlS", "\x13", "\x13"},
        DecodeCase{"Enter", "\r", "\r"},
        DecodeCase{"BackspaceAsDelete", "\x7f", "\b"},
        DecodeCase{"Tab", "\t", "\t"},
        DecodeCase{"CtrlSpaceIsCtrlTwo", std::string(1, '\0'), ext(3)},
        DecodeCase{"LoneEscape", "\x1b", "\x1b"},
        DecodeCase{"Utf8UmlautToCodePage", "\xC3\xBC", "\x81"},
        DecodeCase{"Utf8WithoutCodePageGlyph", "\xE2\x82\xAC", ""},
        DecodeCase{"StrayContinuationByte", "\x80z", "z"},
        DecodeCase{"Up", "\x1b[A", ext(72)},
        DecodeCase{"DownApplicationMode", "\x1bOB", ext(80)},
        DecodeCase{"RightWithShift", "\x1b[1;2C", ext(77)},
        DecodeCase{"CtrlLeft", "\x1b[1;5D", ext(115)},
        DecodeCase{"CtrlRight", "\x1b[1;5C", ext(116)},
        DecodeCase{"CtrlUpDropped", "\x1b[1;5A", "-"},
        DecodeCase{"AltLeftDropped", "\x1b[1;3D", "-"},
        DecodeCase{"Home", "\x1b[H", ext(71)},
        DecodeCase{"EndVt220", "\x1b[4~", ext(79)},
        DecodeCase{"HomeRxvt", "\x1b[7~", ext(71)},
        DecodeCase{"CtrlHome", "\x1b[1;5H", ext(119)},
        DecodeCase{"CtrlEnd", "\x1b[1;5F", ext(117)},
        DecodeCase{"KeypadCentreDropped", "\x1b[E", "-"},
        DecodeCase{"Insert", "\x1b[2~", ext(82)},
        DecodeCase{"Delete", "\x1b[3~", ext(83)},
        DecodeCase{"PageUp", "\x1b[5~", ext(73)},
        DecodeCase{"CtrlPageUp", "\x1b[5;5~", ext(132)},
        DecodeCase{"CtrlPageDownRxvt", "\x1b[6^", ext(118)},
        DecodeCase{"CtrlDeleteDropped", "\x1b[3;5~", "-"},
        DecodeCase{"ShiftTab", "\x1b[Z", ext(15)},
        DecodeCase{"F1Ss3", "\x1bOP", ext(59)},
        DecodeCase{"F1LinuxConsole", "\x1b[[A", ext(59)},
        DecodeCase{"F5LinuxConsole", "\x1b[[E", ext(63)},
        DecodeCase{"F5", "\x1b[15~", ext(63)},
        DecodeCase{"F10", "\x1b[21~", ext(68)},
        DecodeCase{"F11", "\x1b[23~", ext(133)},
        DecodeCase{"F12", "\x1b[24~", ext(134)},
        DecodeCase{"ShiftF1", "\x1b[1;2P", ext(84)},
        DecodeCase{"ShiftF10", "\x1b[21;2~", ext(93)},
        DecodeCase{"CtrlF1", "\x1b[1;5P", ext(94)},
        DecodeCase{"CtrlF10", "\x1b[21;5~", ext(103)},
        DecodeCase{"AltF1", "\x1b[1;3P", ext(104)},
        DecodeCase{"AltF10", "\x1b[21;3~", ext(113)},
        DecodeCase{"ShiftF11", "\x1b[23;2~", ext(135)},
        DecodeCase{"CtrlF12", "\x1b[24;5~", ext(138)},
        DecodeCase{"AltF12LastAccepted", "\x1b[24;3~", ext(140)},
        DecodeCase{"AltQFirstOfRow", "\x1bq", ext(16)},
        DecodeCase{"AltPLastOfRow", "\x1bp", ext(25)},
        DecodeCase{"AltA",
                   "\x1b"
                   "a",
                   ext(30)},
        DecodeCase{"AltL", "\x1bl", ext(38)},
        DecodeCase{"AltZ", "\x1bz", ext(44)},
        DecodeCase{"AltMLastOfRow", "\x1bm", ext(50)},
        DecodeCase{"AltCapitalX", "\x1bX", ext(45)},
        DecodeCase{"AltOne",
                   "\x1b"
                   "1",
                   ext(120)},
        DecodeCase{"AltZero",
                   "\x1b"
                   "0",
                   ext(129)},
        DecodeCase{"AltEquals", "\x1b=", ext(131)},
        DecodeCase{"AltEnterDropped", "\x1b\r", "-"},
        DecodeCase{"AltBackspaceDropped", "\x1b\x7f", "-"},
        DecodeCase{"AltEscapeDropped", "\x1b\x1b", "-"},
        DecodeCase{"AltPunctuationDropped", "\x1b;", "-"},
        DecodeCase{"AltEnterThenB", "\x1b\rb", "-b"},
        DecodeCase{"CsiULetter", "\x1b[97u", "a"},
        DecodeCase{"CsiUCtrlLetter", "\x1b[99;5u", "\x03"},
        DecodeCase{"CsiUAltLetter", "\x1b[120;3u", ext(45)},
        DecodeCase{"CsiUEscape", "\x1b[27u", "\x1b"},
        DecodeCase{"CsiUShiftTab", "\x1b[9;2u", ext(15)},
        DecodeCase{"CsiUCtrlTabDropped", "\x1b[9;5u", "-"},
        DecodeCase{"UnknownCsiDropped", "\x1b[200~", "-"},
        DecodeCase{"TwoKeysInOneRead", "\x1b[Ax", ext(72) + "x"},
        DecodeCase{"CutSequenceDropped", "\x1b[1;", ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(KeyDecoderWaitTest, AnEscapeWaitsForWhatFollows) {
  KeyDecoder decoder;
  decoder.feed("\x1b");
  EXPECT_TRUE(decoder.has_partial());
  EXPECT_FALSE(decoder.next().has_value()) << "not yet: a sequence may follow";
  decoder.feed("[B");
  EXPECT_EQ(decoder.next(), (KeyStroke{0, 0x50, false}));
  decoder.feed("\x1b");
  decoder.flush();  // nothing came in time
  EXPECT_EQ(decoder.next(), (KeyStroke{0x1B, 0, false}));
}

}  // namespace
}  // namespace tival::platform::terminal

namespace tival::platform::terminal {
namespace {

TEST(TerminalReplyTest, RepliesAreTakenOutAndKeysAroundThemKeepTheirOrder) {
  struct Case {
    const char* name = nullptr;
    std::string bytes;
    std::string polls_as;  // "" when no key at all came out
    TerminalAnswers answers;
  };
  const auto answered = [](bool sixel, bool kitty, int width, int height) {
    TerminalAnswers a;
    a.device_attributes = true;
    a.sixel = sixel;
    a.kitty_graphics = kitty;
    a.cell_width_px = width;
    a.cell_height_px = height;
    return a;
  };
  TerminalAnswers kitty_only;
  kitty_only.kitty_graphics = true;
  TerminalAnswers direct;
  direct.direct_colour = true;
  TerminalAnswers palette;
  palette.palette_settable = true;
  palette.palette[1] = {true, 0xcdcd, 0, 0};
  TerminalAnswers background;
  background.background_settable = true;
  background.background = {true, 0xffff, 0xffff, 0xffff};
  TerminalAnswers foreground;
  foreground.foreground = {true, 0x1111, 0x8008, 0xabcd};
  TerminalAnswers all_colours = answered(false, false, 0, 0);
  all_colours.direct_colour = true;
  all_colours.palette_settable = true;
  all_colours.background_settable = true;
  all_colours.palette[1].told = true;
  all_colours.background.told = true;
  TerminalAnswers text_area;
  text_area.text_width_px = 800;
  text_area.text_height_px = 600;
  TerminalAnswers mode;
  mode.mode_reported = true;
  TerminalAnswers cell_only;
  cell_only.cell_width_px = 10;
  cell_only.cell_height_px = 20;
  const Case cases[] = {
      {"attributes with sixel", "\x1b[?63;1;2;4;6;9;15;22c", "", answered(true, false, 0, 0)},
      {"attributes without", "\x1b[?1;2c", "", answered(false, false, 0, 0)},
      {"attribute 42 is not 4", "\x1b[?62;42;14c", "", answered(false, false, 0, 0)},
      {"kitty OK", "\x1b_Gi=31;OK\x1b\\", "", kitty_only},
      {"kitty refuses", "\x1b_Gi=31;EINVAL:bad format\x1b\\", "", {}},
      {"another image's OK", "\x1b_Gi=7;OK\x1b\\", "", {}},
      {"cell size", "\x1b[6;20;10t", "", cell_only},
      {"the text area is no cell size", "\x1b[4;600;800t", "", text_area},
      {"secondary attributes", "\x1b[>1;4000;15c", "", {}},
      {"a mode's setting", "\x1b[?2026;2$y", "", mode},
      {"a mode the terminal does not know", "\x1b[?2026;0$y", "", mode},
      {"the kitty answer, then a mode's setting, keys between",
       "a\x1b_Gi=31;OK\x1b\\b\x1b[?2026;1$yc",
       "abc",
       [] {
         TerminalAnswers a;
         a.kitty_graphics = true;
         a.mode_reported = true;
         return a;
       }()},
      {"all three, keys between",
       "a\x1b_Gi=31;OK\x1b\\b\x1b[6;20;10tc\x1b[?62;4c d",
       "abc d",
       answered(true, true, 10, 20)},
      {"page down is still a key", "\x1b[6~", ext(0x51), {}},
      {"Ctrl+page down is still a key", "\x1b[6;5~", ext(0x76), {}},
      {"Alt+_ then G is a key", "\x1b_", "-", {}},
      {"an escape then a reply", "\x1b\x1b[?1;2c", "\x1b", answered(false, false, 0, 0)},
      {"direct colour, as xterm writes it", "\x1bP1$r0;48:2::1:2:3m\x1b\\", "", direct},
      {"direct colour, with semicolons", "\x1bP1$r0;48;2;1;2;3m\x1b\\", "", direct},
      {"direct colour, without the colour space", "\x1bP1$r48:2:1:2:3m\x1b\\", "", direct},
      {"a palette index back is no direct colour", "\x1bP1$r0;48;5;16m\x1b\\", "", {}},
      {"a request the terminal does not know", "\x1bP0$r\x1b\\", "", {}},
      {"a palette colour, ended by ST", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "", palette},
      {"a palette colour, ended by BEL", "\x1b]4;1;rgb:cd/00/00\a", "", palette},
      {"the background, ended by BEL", "\x1b]11;rgb:ffff/ffff/ffff\a", "", background},
      {"the text colour, channels of 1, 3 and 4 digits",
       "\x1b]10;rgb:1/800/abcd\x1b\\",
       "",
       foreground},
      {"Alt+P then x are keys", "\x1bPx", ext(0x19) + "x", {}},
      {"Alt+] then 5 are keys", "\x1b]5", "-5", {}},
      {"colours and attributes, keys between",
       "a\x1bP1$r0;48:2::1:2:3m\x1b\\b\x1b]4;1;rgb:0/0/0\x1b\\c\x1b]11;rgb:0/0/0\a"
       "\x1b[?62c d",
       "abc d",
       all_colours},
  };
  for (const auto& c : cases) {
    KeyDecoder whole;
    whole.feed(c.bytes);
    whole.flush();
    KeyDecoder single;
    for (const char byte : c.bytes) single.feed(std::string_view(&byte, 1));
    single.flush();
    for (KeyDecoder* decoder : {&whole, &single}) {
      std::deque<KeyStroke> keys;
      while (const auto key = decoder->next()) keys.push_back(*key);
      EXPECT_EQ(polled(keys), c.polls_as) << c.name;
      EXPECT_EQ(decoder->answers(), c.answers) << c.name;
    }
  }
}

TEST(TerminalReplyTest, AReplyThatNeverEndsIsDroppedInBoundedPieces) {
  KeyDecoder decoder;
  decoder.feed("\x1b_G");
  for (std::size_t i = 3; i < max_reply_bytes; ++i) decoder.feed("x");
  EXPECT_FALSE(decoder.next().has_value()) << "nothing of the reply's piece becomes a key";
  EXPECT_FALSE(decoder.has_partial()) << "and nothing of it is kept";
  decoder.feed("q");
  EXPECT_EQ(decoder.next(), (KeyStroke{'q', 0, false}));
}

}  // namespace
}  // namespace tival::platform::terminal
