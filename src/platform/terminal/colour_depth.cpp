#include "platform/terminal/colour_depth.h"

#include <array>
#include <cstdlib>

namespace tival::platform::terminal {
namespace {

constexpr std::array<int, 6> cube_levels{0, 95, 135, 175, 215, 255};

// Terminals that have true colour but may not say so in COLORTERM.
constexpr std::array<std::string_view, 6> true_colour_terms{
    "xterm-kitty", "xterm-ghostty", "wezterm", "alacritty", "foot", "iterm2"};

int distance(Rgb a, int r, int g, int b) {
  const int dr = a.red - r;
  const int dg = a.green - g;
  const int db = a.blue - b;
  return dr * dr + dg * dg + db * db;
}

int ansi_colour(int palette_index) {
  const int low = palette_index & 7;
  return ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

}  // namespace

DepthChoice colour_depth_choice(const Environment& environment) {
  const auto colorterm = environment("COLORTERM");
  if (colorterm && (*colorterm == "truecolor" || *colorterm == "24bit"))
    return {ColourDepth::TrueColour, "COLORTERM says so"};
  const std::string term = environment("TERM").value_or("");
  const bool in_tmux = environment("TMUX").has_value() || term.starts_with("tmux");
  // tmux maps colours given as red, green and blue to what its own terminal shows, never
  // worse than the nearest of 256 chosen here.
  if (in_tmux) return {ColourDepth::TrueColour, "tmux maps direct colour to its terminal's"};
  {
    for (std::string_view known : true_colour_terms) {
      if (term == known) return {ColourDepth::TrueColour, "its TERM is known to have it"};
    }
  }
  if (term.find("256color") != std::string::npos) {
    return {ColourDepth::Colours256, "its TERM has 256color in it"};
  }
  return {ColourDepth::Colours16, "neither COLORTERM nor TERM tells more"};
}

ColourDepth detect_colour_depth(const Environment& environment) {
  return colour_depth_choice(environment).depth;
}

std::string_view colour_depth_name(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::TrueColour: return "true colour";
    case ColourDepth::Colours256: return "256 colours";
    case ColourDepth::Colours16: return "16 colours";
  }
  return "";
}

namespace {

// The cube level nearest to a value, the lower of two as near.
int nearest_level(int value) {
  int best = 0;
  for (int k = 1; k < static_cast<int>(cube_levels.size()); ++k) {
    if (std::abs(value - cube_levels[static_cast<std::size_t>(k)]) <
        std::abs(value - cube_levels[static_cast<std::size_t>(best)]))
      best = k;
  }
  return best;
}

}  // namespace

int nearest_xterm_256(Rgb colour) {
  // The distance is a sum over the three components: the nearest of the cube is the
  // nearest level of each, the lowest where two are as near (as a search of all 216
  // in order finds first).
  const int r = nearest_level(colour.red);
  const int g = nearest_level(colour.green);
  const int b = nearest_level(colour.blue);
  int best = 16 + 36 * r + 6 * g + b;
  int best_distance = distance(colour,
                               cube_levels[static_cast<std::size_t>(r)],
                               cube_levels[static_cast<std::size_t>(g)],
                               cube_levels[static_cast<std::size_t>(b)]);
  for (int i = 0; i < 24; ++i) {
    const int level = 8 + 10 * i;
    const int d = distance(colour, level, level, level);
    if (d < best_distance) {
      best_distance = d;
      best = 232 + i;
    }
  }
  return best;
}

int nearest_palette_index(Rgb colour, const Palette& palette) {
  int best = 0;
  int best_distance = distance(colour, palette[0].red, palette[0].green, palette[0].blue);
  for (int i = 1; i < 16; ++i) {
    const Rgb p = palette[static_cast<std::size_t>(i)];
    const int d = distance(colour, p.red, p.green, p.blue);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

int ansi_colour_number(int palette_index) {
  return ansi_colour(palette_index) | (palette_index & 8);
}

std::string colour_parameters(Rgb colour, int palette_index, ColourDepth depth, bool background) {
  switch (depth) {
    case ColourDepth::TrueColour:
      return std::string(background ? "48;2;" : "38;2;") + std::to_string(colour.red) + ';' +
             std::to_string(colour.green) + ';' + std::to_string(colour.blue);
    case ColourDepth::Colours256:
      return std::string(background ? "48;5;" : "38;5;") +
             std::to_string(nearest_xterm_256(colour));
    case ColourDepth::Colours16: {
      const int base = (palette_index & 8) != 0 ? (background ? 100 : 90) : (background ? 40 : 30);
      return std::to_string(base + ansi_colour(palette_index));
    }
  }
  return "0";
}

}  // namespace tival::platform::terminal
