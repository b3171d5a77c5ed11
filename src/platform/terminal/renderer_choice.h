// Which renderer draws the graphics screen, from the environment and the terminal's
// answers to the questions asked at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal/colour_depth.h"
#include "platform/terminal/picture_renderer.h"
#include "platform/terminal/terminal_replies.h"

namespace tival::platform::terminal {

enum class Renderer : std::uint8_t { Blocks, Kitty, Sixel, Iterm2 };

// Whether the show runs inside tmux or screen, which do not pass images through.
bool inside_multiplexer(const Environment& environment);

// The questions to ask the terminal at start-up, for choose_renderer: none for a
// forced half-block picture, inside tmux or screen or on the Linux console; the cell
// size only when the window size leaves it open; always the device attributes last.
std::string terminal_questions(const Environment& environment, bool cell_pixels_known);

// TIVAL_TERMINAL_GRAPHICS=kitty|sixel|iterm2|blocks forces a renderer. Otherwise half
// blocks inside tmux or screen and where the cell size in pixels is unknown; kitty or
// sixel where the terminal's answers say so; iTerm2 where the environment names it;
// and, from a terminal that answered nothing, what its TERM is known to have.
Renderer choose_renderer(const Environment& environment, const TerminalAnswers& answers,
                         bool cell_pixels_known);

// The renderer that draws with it.
std::unique_ptr<PictureRenderer> make_renderer(Renderer renderer);

}  // namespace tival::platform::terminal
