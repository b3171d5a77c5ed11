// How many colours the terminal shows and how a colour is asked for at each depth.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tival::platform::terminal {

enum class ColourDepth : std::uint8_t { TrueColour, Colours256, Colours16 };

// Looks an environment variable up; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view)>;

// True colour when COLORTERM says so or the terminal is one known to have it;
// 256 colours for a TERM with "256color" in it; 16 otherwise. Inside tmux always true
// colour, which tmux maps to what its own terminal shows.
ColourDepth detect_colour_depth(const Environment& environment);

// The same with the reason for it, in words.
struct DepthChoice {
  ColourDepth depth;
  std::string_view reason;
};
DepthChoice colour_depth_choice(const Environment& environment);

// The depth's name, in words.
std::string_view colour_depth_name(ColourDepth depth);

// The index of the xterm 256-colour palette nearest to the colour, from the colour cube
// and the grey ramp (16 to 255), whose values do not depend on the theme.
int nearest_xterm_256(Rgb colour);

// The palette index nearest to the colour; the first of equals.
int nearest_palette_index(Rgb colour, const Palette& palette);

// The ANSI colour number (0 to 15) of a PC palette index: the PC counts blue as bit 0,
// ANSI red.
int ansi_colour_number(int palette_index);

// The select-graphic-rendition parameters of a foreground or background colour.
std::string colour_parameters(Rgb colour, int palette_index, ColourDepth depth, bool background);

}  // namespace tival::platform::terminal
