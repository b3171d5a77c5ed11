// Every escape sequence the terminal code writes or parses, named once: the introducers
// first, then the fixed sequences by what they do, then the sequences made of them. The
// sequences that carry numbers or data are made by the encoders of
// sequence_encoders.h from these names.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tival::platform::terminal {

// Control characters and introducers.
inline constexpr char escape = '\x1b';
inline constexpr std::string_view bel = "\a";             // rings the bell; also ends an OSC
inline constexpr std::string_view cancel = "\x18";        // CAN: cancels a sequence cut short
inline constexpr std::string_view csi = "\x1b[";          // control sequence introducer
inline constexpr std::string_view osc = "\x1b]";          // operating system command
inline constexpr std::string_view dcs = "\x1bP";          // device control string
inline constexpr std::string_view apc = "\x1b_";          // application program command
inline constexpr std::string_view ss3 = "\x1bO";          // single shift 3 (keys)
inline constexpr std::string_view string_end = "\x1b\\";  // ST: ends OSC, DCS and APC
// What follows each introducer's escape, as a parser sees it.
inline constexpr char csi_introducer = '[';
inline constexpr char osc_introducer = ']';
inline constexpr char dcs_introducer = 'P';
inline constexpr char apc_introducer = '_';
inline constexpr char ss3_introducer = 'O';
inline constexpr char string_end_final = '\\';

// Fixed sequences.
//   name                                  bytes             what it does
inline constexpr std::string_view reset_attributes = "\x1b[0m";  // SGR 0
inline constexpr std::string_view clear_screen = "\x1b[2J";      // ED 2
inline constexpr std::string_view cursor_home = "\x1b[H";        // CUP to the top left
inline constexpr std::string_view erase_line_right = "\x1b[K";   // EL 0
inline constexpr std::string_view alternate_screen_on = "\x1b[?1049h";
inline constexpr std::string_view alternate_screen_off = "\x1b[?1049l";
inline constexpr std::string_view cursor_hidden = "\x1b[?25l";
inline constexpr std::string_view cursor_shown = "\x1b[?25h";
inline constexpr std::string_view wrap_on = "\x1b[?7h";  // DECAWM
inline constexpr std::string_view wrap_off = "\x1b[?7l";
inline constexpr std::string_view synchronized_begin = "\x1b[?2026h";  // synchronized output
inline constexpr std::string_view synchronized_end = "\x1b[?2026l";
inline constexpr std::string_view sixel_cursor_right_on = "\x1b[?8452h";  // cursor after sixel
inline constexpr std::string_view sixel_cursor_right_off = "\x1b[?8452l";
// The starts of the image protocols' sequences; the encoders add the data and the end.
inline constexpr std::string_view kitty_command = "\x1b_G";         // APC G: keys ; data ST
inline constexpr std::string_view sixel_image = "\x1bP0;1;0q";      // DCS; P2 = 1 keeps what is
inline constexpr std::string_view iterm2_file = "\x1b]1337;File=";  // OSC 1337: keys : data BEL
// Every kitty placement and image deleted, quietly.
inline constexpr std::string_view kitty_delete_all = "\x1b_Ga=d,d=A,q=2\x1b\\";

// The questions asked at start-up. Every terminal answers the primary device attributes,
// so its answer arriving means the others have arrived or never will: it is asked last.
inline constexpr std::string_view kitty_graphics_query =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
inline constexpr std::string_view cell_size_query = "\x1b[16t";
// The text area in pixels, for a terminal that tells no cell size (VTE): the cell size
// follows from it and the size in cells.
inline constexpr std::string_view text_area_query = "\x1b[14t";
inline constexpr std::string_view device_attributes_query = "\x1b[c";
// The setting of the synchronized-output mode (DECRQM): asked of tmux's terminal after
// the kitty query, through the passthrough, where tmux answers the device attributes
// itself but passes the report back; its answer says the terminal's others have come.
inline constexpr std::string_view mode_query = "\x1b[?2026$p";
// Whether the terminal keeps a colour given as red, green and blue: a test background
// set, asked back (DECRQSS of SGR) and reset. A terminal that keeps only a palette
// answers with an index, or nothing.
inline constexpr std::string_view direct_colour_query = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// Colour 1 of the palette and the background, asked: a terminal that tells them lets
// them be set.
inline constexpr std::string_view palette_query = "\x1b]4;1;?\x1b\\";
inline constexpr std::string_view background_query = "\x1b]11;?\x1b\\";
// The text colour, asked: the colours told are set back at the end.
inline constexpr std::string_view foreground_query = "\x1b]10;?\x1b\\";

// Sequences made of the ones above, joined at compile time.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr std::size_t size = (Parts.size() + ...);
  static constexpr std::array<char, size> bytes = [] {
    std::array<char, size> out{};
    std::size_t at = 0;
    ((std::copy(Parts.begin(), Parts.end(), out.begin() + static_cast<std::ptrdiff_t>(at)),
      at += Parts.size()),
     ...);
    return out;
  }();
  static constexpr std::string_view view{bytes.data(), size};
};

// The graphics screen: the alternate screen, no cursor, no wrap at the right edge.
inline constexpr std::string_view enter_graphics =
    Joined<alternate_screen_on, cursor_hidden, wrap_off>::view;
inline constexpr std::string_view leave_graphics =
    Joined<reset_attributes, wrap_on, alternate_screen_off>::view;
// An empty screen in the terminal's own colours, the cursor at the top left.
inline constexpr std::string_view cleared_screen =
    Joined<reset_attributes, clear_screen, cursor_home>::view;

}  // namespace tival::platform::terminal
