// The terminal's own colours while the graphics screen shows: the depth at which colours
// are written, and where the terminal lets them be set, its background made black (so
// no theme colour frames the picture) with light grey text and, for 16 colours, its palette made
// the screen's 16 colours. Every way off the graphics screen puts the terminal's own back.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/terminal/colour_depth.h"
#include "platform/terminal/terminal_replies.h"

namespace tival::platform::terminal {

// The questions that tell what the colours may be; none where the answers cannot come
// (inside tmux or screen, on the Linux console).
std::string colour_questions(const Environment& environment);

// OSC 4 for colours 0 to 15: the ANSI colour each PC palette index is written as
// becomes that index's colour.
std::string encode_palette(const Palette& palette);

// The background black, and text on it (a report over the picture) light grey as on
// the PC: on a light theme the default text colour would be black on black.
inline constexpr std::string_view black_screen =
    "\x1b]10;rgb:aa/aa/aa\x1b\\\x1b]11;rgb:00/00/00\x1b\\";
inline constexpr std::string_view own_screen_colours = "\x1b]110\x1b\\\x1b]111\x1b\\";
inline constexpr std::string_view own_palette = "\x1b]104\x1b\\";

class TerminalColours {
 public:
  // The depth the environment tells, until the answers come.
  explicit TerminalColours(ColourDepth depth) : depth_(depth) {}
  // Takes the terminal's answers: true colour when the test colour came back whole.
  void take(const TerminalAnswers& answers);
  [[nodiscard]] ColourDepth depth() const { return depth_; }

  // What makes the terminal's colours those of a graphics screen of the palette,
  // from what they are now; empty when nothing changes.
  std::string enter(const Palette& palette);
  // What puts the terminal's own colours back, those it told and then the resets;
  // empty when they are.
  std::string leave();
  // What leave() will write, without taking the colours as put back: for the signal
  // handlers.
  [[nodiscard]] std::string leaving() const;
  // What sets the colours again as enter() last left them: for a continue after a stop.
  [[nodiscard]] std::string entering() const;

 private:
  ColourDepth depth_;
  bool palette_settable_ = false;
  bool background_settable_ = false;
  std::optional<Palette> palette_set_;  // the palette the terminal has from us
  bool background_set_ = false;
  std::string told_palette_;         // OSC 4 of the palette colours the terminal told
  std::string told_screen_colours_;  // OSC 10 and 11 of its told text and background
};

}  // namespace tival::platform::terminal
