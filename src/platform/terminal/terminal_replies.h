// The terminal's answers to the questions asked at start-up, told apart from keys: a
// pure parser over the bytes the terminal sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The questions themselves are named with the other sequences.
#include "platform/terminal/escapes.h"

namespace tival::platform::terminal {

// A colour the terminal told, at the 16 bits a channel that its answer can carry.
struct ToldColour {
  bool told = false;
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  friend constexpr bool operator==(const ToldColour&, const ToldColour&) = default;
};

// What the replies so far have told.
struct TerminalAnswers {
  bool device_attributes = false;  // the primary device attributes arrived
  bool sixel = false;              // and they list sixel graphics (attribute 4)
  bool kitty_graphics = false;     // the kitty graphics query was answered OK
  bool mode_reported = false;      // a mode's setting was reported (DECRPM)
  int cell_width_px = 0;           // the cell size in pixels, 0 while untold
  int cell_height_px = 0;
  int text_width_px = 0;  // the text area in pixels, 0 while untold
  int text_height_px = 0;
  bool direct_colour = false;            // the test colour came back as red, green and blue
  bool palette_settable = false;         // a palette colour was told (OSC 4)
  bool background_settable = false;      // the background colour was told (OSC 11)
  std::array<ToldColour, 16> palette{};  // by ANSI colour number, as told (OSC 4)
  ToldColour foreground;                 // as told (OSC 10)
  ToldColour background;                 // as told (OSC 11)
  friend constexpr bool operator==(const TerminalAnswers&, const TerminalAnswers&) = default;
};

enum class ReplyStatus : std::uint8_t {
  NotAReply,   // the bytes start with something else (a key)
  Incomplete,  // they may start a reply: more bytes are needed to tell
  Complete,    // a reply of length bytes, taken into the answers
};

struct ReplyParse {
  ReplyStatus status = ReplyStatus::NotAReply;
  std::size_t length = 0;
};

// The longest reply string kept while waiting for its end; a longer one is dropped in
// pieces of this size.
inline constexpr std::size_t max_reply_bytes = 4096;

// Looks at the start of bytes for a reply: the primary device attributes
// (ESC [ ? ... c), any window report (ESC [ ... t; ESC [ 6 ; h ; w t is the cell size,
// ESC [ 4 ; h ; w t the text area),
// the secondary device attributes (ESC [ > ... c), a kitty graphics reply
// (ESC _ G ... ESC \), a status string (ESC P 1 $ r ... ESC \, or 0 for none) or a
// colour (ESC ] 4 ; ..., ESC ] 10 ; ... or ESC ] 11 ; ..., ended by BEL or ESC \). A complete one
// updates answers. The same bytes give the same
// result whether they arrive at once or one by one.
ReplyParse parse_reply(std::string_view bytes, TerminalAnswers& answers);

}  // namespace tival::platform::terminal
