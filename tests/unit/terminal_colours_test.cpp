#include "platform/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <map>

#include "colour/palette.h"
#include "support/environment.h"

namespace tival::platform::terminal {
namespace {

using testing::environment_of;

TEST(TerminalColoursTest, TheQuestionsAskForDirectColourOnlyWhereTheEnvironmentLeavesItOpen) {
  const std::string direct(direct_colour_query);
  const std::string screen = std::string(foreground_query) + std::string(background_query);
  std::string every_colour;
  for (int number = 0; number < 16; ++number) {
    every_colour += "\x1b]4;" + std::to_string(number) + ";?\x1b\\";
  }
  struct Case {
    const char* name = nullptr;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  const Case cases[] = {
      // The palette may be set: each of its colours, to be put back.
      {"plain xterm", {{"TERM", "xterm"}}, direct + every_colour + screen},
      {"256 colours", {{"TERM", "xterm-256color"}}, direct + every_colour + screen},
      {"COLORTERM says true colour",
       {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}},
       std::string(palette_query) + screen},
      {"inside tmux", {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/x"}}, ""},
      {"the Linux console", {{"TERM", "linux"}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colour_questions(environment_of(c.environment)), c.expected) << c.name;
  }
}

TEST(TerminalColoursTest, ThePaletteIsEveryPcColourAtItsAnsiNumber) {
  const std::string out = encode_palette(colour::standard_palette);
  // PC 1 is blue, ANSI 4; PC 6 brown is ANSI 3; PC 12 light red is ANSI 9.
  EXPECT_TRUE(out.starts_with("\x1b]4;0;rgb:00/00/00;4;rgb:00/00/aa;2;rgb:00/aa/00;6;")) << out;
  EXPECT_NE(out.find(";3;rgb:aa/55/00;"), std::string::npos) << out;
  EXPECT_NE(out.find(";9;rgb:ff/55/55;"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(";15;rgb:ff/ff/ff\x1b\\")) << out;
}

TEST(TerminalColoursTest, WhatIsSetForTheGraphicsScreenIsPutBackOnceOnLeaving) {
  // The bytes as a terminal gets them, written out here and not taken from the code, so
  // that a restore sequence gone wrong in the code shows: each PC colour at its ANSI
  // number; text light grey on black; the terminal's own palette (OSC 104), text colour
  // (OSC 110) and background (OSC 111) back.
  const std::string palette =
      "\x1b]4;0;rgb:00/00/00;4;rgb:00/00/aa;2;rgb:00/aa/00;6;rgb:00/aa/aa;1;rgb:aa/00/00;"
      "5;rgb:aa/00/aa;3;rgb:aa/55/00;7;rgb:aa/aa/aa;8;rgb:55/55/55;12;rgb:55/55/ff;"
      "10;rgb:55/ff/55;14;rgb:55/ff/ff;9;rgb:ff/55/55;13;rgb:ff/55/ff;11;rgb:ff/ff/55;"
      "15;rgb:ff/ff/ff\x1b\\";
  const std::string black = "\x1b]10;rgb:aa/aa/aa\x1b\\\x1b]11;rgb:00/00/00\x1b\\";
  const std::string own_palette = "\x1b]104\x1b\\";
  const std::string own_screen_colours = "\x1b]110\x1b\\\x1b]111\x1b\\";
  const std::string own = own_palette + own_screen_colours;
  struct Case {
    const char* name = nullptr;
    ColourDepth environment_depth;
    bool direct;
    bool palette_settable;
    bool background_settable;
    ColourDepth depth;
    std::string enter;
    std::string leave;
  };
  const Case cases[] = {
      {"plain xterm answers direct colour",
       ColourDepth::Colours16,
       true,
       true,
       true,
       ColourDepth::TrueColour,
       black,
       own_screen_colours},
      {"a palette-only terminal gets the screen's colours",
       ColourDepth::Colours16,
       false,
       true,
       true,
       ColourDepth::Colours16,
       black + palette,
       own},
      {"a palette-only terminal without a settable background",
       ColourDepth::Colours16,
       false,
       true,
       false,
       ColourDepth::Colours16,
       palette,
       own_palette},
      {"256 colours keep the terminal's palette",
       ColourDepth::Colours256,
       false,
       true,
       false,
       ColourDepth::Colours256,
       "",
       ""},
      {"a terminal that tells nothing",
       ColourDepth::Colours16,
       false,
       false,
       false,
       ColourDepth::Colours16,
       "",
       ""},
  };
  for (const auto& c : cases) {
    TerminalColours colours(c.environment_depth);
    TerminalAnswers answers;
    answers.direct_colour = c.direct;
    answers.palette_settable = c.palette_settable;
    answers.background_settable = c.background_settable;
    colours.take(answers);
    EXPECT_EQ(colours.depth(), c.depth) << c.name;
    EXPECT_EQ(colours.enter(colour::standard_palette), c.enter) << c.name;
    EXPECT_EQ(colours.enter(colour::standard_palette), "") << c.name << ": set once";
    EXPECT_EQ(colours.entering(), c.enter) << c.name << ": what a continue sets again";
    EXPECT_EQ(colours.leaving(), c.leave) << c.name;
    EXPECT_EQ(colours.leave(), c.leave) << c.name;
    EXPECT_EQ(colours.leave(), "") << c.name << ": put back once";
  }
}

TEST(TerminalColoursTest, TheToldColoursAreSetBackBeforeTheResets) {
  // A light theme whose palette is not the PC's: a terminal that ignores the resets ends
  // as it began only if each told colour is written back.
  TerminalAnswers answers;
  answers.palette_settable = true;
  answers.background_settable = true;
  answers.palette[0] = {true, 0x1234, 0x5678, 0x9abc};
  answers.palette[15] = {true, 0xffff, 0xfefe, 0x0001};
  answers.foreground = {true, 0, 0, 0};
  answers.background = {true, 0xffff, 0xffff, 0xdddd};
  struct Case {
    const char* name = nullptr;
    ColourDepth depth;
    std::string leave;
  };
  const std::string told_palette =
      "\x1b]4;0;rgb:1234/5678/9abc\x1b\\\x1b]4;15;rgb:ffff/fefe/0001\x1b\\";
  const std::string told_screen =
      "\x1b]10;rgb:0000/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/dddd\x1b\\";
  const Case cases[] = {
      {"16 colours: palette, then text and background",
       ColourDepth::Colours16,
       told_palette + std::string(own_palette) + told_screen + std::string(own_screen_colours)},
      {"true colour: the palette was never set",
       ColourDepth::TrueColour,
       told_screen + std::string(own_screen_colours)},
  };
  for (const auto& c : cases) {
    TerminalColours colours(c.depth);
    colours.take(answers);
    EXPECT_NE(colours.enter(colour::standard_palette), "") << c.name;
    EXPECT_EQ(colours.leaving(), c.leave) << c.name << ": what a signal writes";
    EXPECT_EQ(colours.leave(), c.leave) << c.name;
  }
}

TEST(TerminalColoursTest, AChangedPaletteIsSetAgain) {
  TerminalColours colours(ColourDepth::Colours16);
  TerminalAnswers answers;
  answers.palette_settable = true;
  colours.take(answers);
  Palette changed = colour::standard_palette;
  changed[1] = Rgb{1, 2, 3};
  EXPECT_EQ(colours.enter(colour::standard_palette), encode_palette(colour::standard_palette));
  EXPECT_EQ(colours.enter(changed), encode_palette(changed));
  EXPECT_EQ(colours.entering(), encode_palette(changed));
}

}  // namespace
}  // namespace tival::platform::terminal
