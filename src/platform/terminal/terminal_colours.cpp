#include "platform/terminal/terminal_colours.h"

#include <array>
#include <cstdio>

#include "platform/terminal/renderer_choice.h"

namespace tival::platform::terminal {

std::string colour_questions(const Environment& environment) {
  if (inside_multiplexer(environment)) return {};
  if (environment("TERM").value_or("").starts_with("linux")) return {};
  std::string questions;
  if (detect_colour_depth(environment) != ColourDepth::TrueColour) {
    questions += direct_colour_query;
    // The palette may be set: each of its 16 colours, to put it back at the end.
    for (int number = 0; number < 16; ++number) {
      questions += "\x1b]4;" + std::to_string(number) + ";?\x1b\\";
    }
  } else {
    questions += palette_query;
  }
  questions += foreground_query;
  questions += background_query;
  return questions;
}

namespace {

// An OSC that sets a colour (4 ; n, 10 or 11) to one the terminal told.
void append_told(std::string& out, std::string_view command, const ToldColour& colour) {
  std::array<char, 64> text{};
  std::snprintf(text.data(),
                text.size(),
                ";rgb:%04x/%04x/%04x\x1b\\",
                unsigned{colour.red},
                unsigned{colour.green},
                unsigned{colour.blue});
  out += "\x1b]";
  out += command;
  out += text.data();
}

}  // namespace

std::string encode_palette(const Palette& palette) {
  std::string out = "\x1b]4";
  for (int index = 0; index < 16; ++index) {
    const Rgb colour = palette[static_cast<std::size_t>(index)];
    std::array<char, 32> entry{};
    std::snprintf(entry.data(),
                  entry.size(),
                  ";%d;rgb:%02x/%02x/%02x",
                  ansi_colour_number(index),
                  colour.red,
                  colour.green,
                  colour.blue);
    out += entry.data();
  }
  out += "\x1b\\";
  return out;
}

void TerminalColours::take(const TerminalAnswers& answers) {
  // What a terminal that ignores the resets gets back: the colours it told.
  told_palette_.clear();
  for (std::size_t number = 0; number < answers.palette.size(); ++number) {
    if (answers.palette[number].told) {
      append_told(told_palette_, "4;" + std::to_string(number), answers.palette[number]);
    }
  }
  told_screen_colours_.clear();
  if (answers.foreground.told) append_told(told_screen_colours_, "10", answers.foreground);
  if (answers.background.told) append_told(told_screen_colours_, "11", answers.background);
  if (answers.direct_colour) depth_ = ColourDepth::TrueColour;
  palette_settable_ = answers.palette_settable && depth_ == ColourDepth::Colours16;
  background_settable_ = answers.background_settable;
}

std::string TerminalColours::enter(const Palette& palette) {
  std::string out;
  if (background_settable_ && !background_set_) {
    out += black_screen;
    background_set_ = true;
  }
  if (palette_settable_ && palette_set_ != palette) {
    out += encode_palette(palette);
    palette_set_ = palette;
  }
  return out;
}

std::string TerminalColours::leaving() const {
  std::string out;
  // The told colours first, for a terminal that ignores the resets; then the resets,
  // which give one that honours them its own colours, as before.
  if (palette_set_) out += told_palette_ + std::string(own_palette);
  if (background_set_) out += told_screen_colours_ + std::string(own_screen_colours);
  return out;
}

std::string TerminalColours::entering() const {
  std::string out;
  if (background_set_) out += black_screen;
  if (palette_set_) out += encode_palette(*palette_set_);
  return out;
}

std::string TerminalColours::leave() {
  std::string out = leaving();
  palette_set_.reset();
  background_set_ = false;
  return out;
}

}  // namespace tival::platform::terminal
