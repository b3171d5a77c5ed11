#include "platform/terminal/terminal_colours.h"

#include <array>
#include <cstdio>

#include "platform/terminal/renderer_choice.h"

namespace tival::platform::terminal {

std::string colour_questions(const Environment& environment) {
  if (inside_multiplexer(environment)) return {};
  if (environment("TERM").value_or("").starts_with("linux")) return {};
  std::string questions;
  if (detect_colour_depth(environment) != ColourDepth::TrueColour) questions += direct_colour_query;
  questions += palette_query;
  questions += background_query;
  return questions;
}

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
  if (palette_set_) out += own_palette;
  if (background_set_) out += own_screen_colours;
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
