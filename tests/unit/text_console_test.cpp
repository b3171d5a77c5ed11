/*
 * Checks how printed text, control codes, width and colour change the console's cells, its cursor
 * and the fake display. Each test starts from a cleared screen and calls functions that work on
 * one shared state; the fixture's helpers read that state back or place the cursor in it. Rows and
 * columns count from 1. Printing reaches the cells while the start-up state says that output is
 * the console, and otherwise goes to the standard output stream.
 */
#include "console/text_console.h"

#include <gtest/gtest.h>

#include "graphics/screen.h"
#include "support/fake_platform.h"

namespace tival::console {
namespace {

using services::String;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.install();
    services::start_up_state().output_is_console = true;
    // Leaving graphics mode is what clears the screen and sets 40 columns, so the set-up passes
    // through it first.
    graphics::set_screen_mode(graphics::graphics_mode);
    graphics::set_screen_mode(graphics::text_mode);  // a cleared 40 x 25 screen
  }

  static std::string row_text(int row) {
    const auto& s = console_state();
    std::string text;
    for (int c = 1; c <= s.columns; ++c)
      text += static_cast<char>(s.cells[(row - 1) * s.columns + c - 1].character);
    // Trailing blanks are dropped. On a blank row the search returns npos, and npos + 1 wraps to
    // 0, which gives an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static std::uint8_t attribute(int row, int column) {
    const auto& s = console_state();
    return s.cells[(row - 1) * s.columns + column - 1].attribute;
  }
  static void print(std::string_view text) { print_line(String::literal(text)); }
  static void cursor(int row, int column) {
    console_state().cursor_row = row;
    console_state().cursor_column = column;
  }
  static std::pair<int, int> where() {
    return {console_state().cursor_row, console_state().cursor_column};
  }

  testing::FakePlatform fake;
};

TEST_F(ConsoleTest, EightyColumnsOnFortyClearsAndEightyOnEightyDoesNothing) {
  print("on forty");
  set_text_width(80, std::nullopt);
  EXPECT_EQ(console_state().columns, 80);
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(where(), std::make_pair(1, 1));
  EXPECT_EQ(fake.display.events.back(), "text 80x25");
  print("kept");
  const auto events = fake.display.events.size();
  set_text_width(80, std::nullopt);
  EXPECT_EQ(row_text(1), "kept");
  EXPECT_EQ(where(), std::make_pair(2, 1));
  EXPECT_EQ(fake.display.events.size(), events);
}

TEST_F(ConsoleTest, WidthChangeKeepsTheColour) {
  set_text_colour(14, std::nullopt, std::nullopt);
  set_text_width(80, 25);
  EXPECT_EQ(console_state().colour.attribute, 0x0E);
  EXPECT_EQ(attribute(1, 1), 0x07) << "the cleared screen is light grey on black";
}

TEST_F(ConsoleTest, BadWidthsAndColoursRaiseIllegalFunctionCallAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"Width60", [] { set_text_width(60, std::nullopt); }},
      {"Rows43", [] { set_text_width(80, 43); }},
      {"Width256", [] { set_text_width(256, std::nullopt); }},
      {"WidthNegative", [] { set_text_width(-1, std::nullopt); }},
      {"NoColour", [] { set_text_colour(std::nullopt, std::nullopt, std::nullopt); }},
      {"Foreground32", [] { set_text_colour(32, std::nullopt, std::nullopt); }},
      {"Background16", [] { set_text_colour(std::nullopt, 16, std::nullopt); }},
      {"Border16", [] { set_text_colour(std::nullopt, std::nullopt, 16); }},
  };
  for (const auto& c : cases) {
    // Every case starts again from a cleared screen, so the x lands on row 1 and the colour is
    // back to 0x07.
    SetUp();
    print("x");
    EXPECT_EQ(testing::raised_error(c.call), 5) << c.name;
    EXPECT_EQ(console_state().columns, 40) << c.name;
    EXPECT_EQ(row_text(1), "x") << c.name;
    EXPECT_EQ(console_state().colour.attribute, 0x07) << c.name;
  }
}

TEST_F(ConsoleTest, TheAttributeRule) {
  set_text_colour(14, std::nullopt, std::nullopt);
  EXPECT_EQ(console_state().colour.attribute, 0x0E);
  set_text_colour(11, std::nullopt, std::nullopt);
  EXPECT_EQ(console_state().colour.attribute, 0x0B);
  set_text_colour(30, 9, std::nullopt);  // blink, background 9 mod 8, foreground 30 mod 16
  // Foreground 30 is 16 + 14 and background 9 is 8 + 1, so the attribute is 0x9E.
  EXPECT_EQ(console_state().colour.attribute, 0x80 + 0x10 + 14);
  EXPECT_EQ(console_state().colour.border, 0);
}

TEST_F(ConsoleTest, LinesOfTheWidthAndLonger) {
  set_text_width(80, std::nullopt);
  print(std::string(80, 'a'));
  EXPECT_EQ(where(), std::make_pair(2, 1)) << "no empty row after a full one";
  print(std::string(100, 'b'));
  EXPECT_EQ(row_text(2), std::string(80, 'b'));
  EXPECT_EQ(row_text(3), std::string(20, 'b'));
  EXPECT_EQ(where(), std::make_pair(4, 1));
  print("");
  EXPECT_EQ(where(), std::make_pair(5, 1));
  EXPECT_EQ(row_text(4), "");
}

TEST_F(ConsoleTest, ATextThatDoesNotFitTheRestOfTheRowStartsOnTheNext) {
  set_text_width(80, std::nullopt);
  // From column 75 only 6 columns are left for 10 characters, so the whole text moves to row 4 and
  // row 3 stays blank.
  cursor(3, 75);
  print("0123456789");
  EXPECT_EQ(row_text(4), "0123456789");
  EXPECT_EQ(row_text(3), "");
  cursor(6, 75);
  print("01234");  // fits exactly: columns 75 to 79
  EXPECT_EQ(row_text(6).substr(74), "01234");
}

TEST_F(ConsoleTest, ALineEndOnRow24ScrollsTheWindowAndLeavesRow25) {
  auto& s = console_state();
  s.cells[24 * 40] = platform::TextCell{'Z', 0x1F};  // row 25
  print("first");
  set_text_colour(14, 2, std::nullopt);
  // The line end on row 24 moves rows 2 to 24 up by one, so the new text ends on row 23 while the
  // cursor stays on row 24. Attribute 0x2E is background 2 and foreground 14.
  cursor(24, 1);
  print("last");
  EXPECT_EQ(row_text(1), "") << "row 1's text scrolled away";
  EXPECT_EQ(row_text(23), "last");
  EXPECT_EQ(row_text(24), "");
  EXPECT_EQ(attribute(24, 1), 0x2E) << "the new row takes the current attribute";
  EXPECT_EQ(s.cells[24 * 40], (platform::TextCell{'Z', 0x1F}));
  EXPECT_EQ(where(), std::make_pair(24, 1));
}

TEST_F(ConsoleTest, ControlCodes) {
  // Tab stops are at columns 1, 9 and 17: from column 2 the tab writes 7 blanks and b lands in
  // column 9.
  print("a\tb");
  EXPECT_EQ(row_text(1), "a       b");
  print("\t");
  EXPECT_EQ(row_text(2), "") << "a tab writes blanks";
  cursor(3, 9);
  print("\tx");
  EXPECT_EQ(row_text(3).size(), 17U) << "at least one blank, to column 17";
  print("\x07");
  EXPECT_EQ(fake.display.bells, 1);
  // The bell's own line end used up row 4, so this text starts on row 5, and the carriage return
  // breaks it as a line end would.
  print("p\rq");
  EXPECT_EQ(row_text(5), "p");
  EXPECT_EQ(row_text(6), "q");
  print("\x08\x81");
  EXPECT_EQ(row_text(7), "\x08\x81") << "8 and 129 are glyphs";
  cursor(5, 5);
  print("\x0Bh");
  EXPECT_EQ(row_text(1).front(), 'h') << "11 homes the cursor";
  print("\x0C");
  EXPECT_EQ(row_text(1), "") << "12 clears the window";
  EXPECT_EQ(row_text(7), "");
}

TEST_F(ConsoleTest, CursorMovementCodes) {
  cursor(3, 1);
  print(std::string(39, '-') + "\x1Cr");  // right from the last column: next row, column 1
  EXPECT_EQ(row_text(4), "r");
  cursor(3, 1);
  print("\x1Dl");  // left from column 1: last column of the row above
  EXPECT_EQ(row_text(2).size(), 40U);
  cursor(1, 1);
  // The literal is split because d is a hex digit and would join the escape before it. After u the
  // first left returns to column 1, the second has nowhere to go, and two downs reach row 3.
  print(
      "\x1Eu\x1D\x1D\x1F\x1F"
      "d");  // up on the top row stays; down twice
  EXPECT_EQ(row_text(1), "u");
  EXPECT_EQ(row_text(3).front(), 'd');
}

TEST_F(ConsoleTest, ARedirectedStandardOutputGetsTheBytesWithCrLf) {
  services::start_up_state().output_is_console = false;
  print("one\ntwo\rthree");
  print(std::string(30, 'x'));
  // A line feed and a carriage return each become CR LF, and each print adds its own at the end.
  // The text is not wrapped.
  EXPECT_EQ(fake.streams.output, "one\r\ntwo\r\nthree\r\n" + std::string(30, 'x') + "\r\n");
  EXPECT_EQ(row_text(1), "") << "nothing reaches the screen";
}

TEST_F(ConsoleTest, EveryChangeIsPresented) {
  const int before = fake.display.text_presents;
  print("shown");
  // One present for the whole line, not one per character.
  EXPECT_EQ(fake.display.text_presents, before + 1);
  EXPECT_EQ(fake.display.cells[0].character, 's');
  EXPECT_EQ(fake.display.cursor_row, 2);
}

}  // namespace
}  // namespace tival::console
