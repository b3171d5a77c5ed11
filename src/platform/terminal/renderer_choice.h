// Which renderer draws the graphics screen, from the environment and the terminal's
// answers to the questions asked at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/terminal/colour_depth.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_renderer.h"
#include "platform/terminal/terminal_replies.h"

namespace tival::platform::terminal {

enum class Renderer : std::uint8_t { Blocks, Kitty, Sixel, Iterm2, KittyPlaceholders };

// Whether the show runs inside tmux or screen, which do not pass images through as such.
bool inside_multiplexer(const Environment& environment);
// Whether it runs inside tmux (TMUX, or a TERM of tmux...), whose passthrough can reach
// the terminal tmux runs in.
bool inside_tmux(const Environment& environment);

// The questions to ask the terminal at start-up, for choose_renderer: none for a
// forced half-block picture, inside screen or on the Linux console; inside tmux the
// kitty query for Unicode placeholders, through tmux's passthrough; the cell size only
// when the window size leaves it open; always the device attributes last.
std::string terminal_questions(const Environment& environment, bool cell_pixels_known);

// TIVAL_TERMINAL_GRAPHICS=kitty|sixel|iterm2|blocks forces a renderer. Otherwise inside
// tmux kitty placeholders where tmux's terminal answered their query and the cell size
// is known, else half blocks; half blocks inside screen and where the cell size in
// pixels is unknown; kitty or
// sixel where the terminal's answers say so; iTerm2 where the environment names it;
// and, from a terminal that answered nothing, what its TERM is known to have.
Renderer choose_renderer(const Environment& environment, const TerminalAnswers& answers,
                         bool cell_pixels_known);

// The same choice with the reason for it, in words.
struct RendererChoice {
  Renderer renderer;
  std::string_view reason;
};
RendererChoice renderer_choice(const Environment& environment, const TerminalAnswers& answers,
                               bool cell_pixels_known);

// The renderer's name, in words.
std::string_view renderer_name(Renderer renderer);

// Whether the terminal reads UTF-8, by the character set of the user's locale
// (LC_ALL, LC_CTYPE, LANG) as the C library tells it; by the locale's name where the
// library does not have that locale. The program's own locale is left as it was.
bool locale_speaks_utf8(const Environment& environment);

// The renderer that draws with it; half blocks in the glyphs the terminal can show.
std::unique_ptr<PictureRenderer> make_renderer(Renderer renderer,
                                               BlockGlyphs glyphs = BlockGlyphs::HalfBlocks);

}  // namespace tival::platform::terminal
