// Pixel graphics for terminals with an image protocol (kitty, sixel, iTerm2), encoded by
// libchafa from a frame we scale ourselves, nearest neighbour, so every colour stays
// exact.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/render.h"
#include "platform/terminal/terminal_replies.h"

namespace tival::platform::terminal {

// The largest image sent, each way, whatever the terminal's cells measure.
inline constexpr int max_picture_px = 8192;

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

// The frame as RGBA, width_px x height_px, each screen pixel a block of whole device
// pixels where the size allows (nearest neighbour otherwise): no colour is blended.
std::vector<std::uint8_t> scale_frame(const Frame& frame, const Palette& palette, int width_px,
                                      int height_px);

// Encodes frames for one image protocol through libchafa.
class PixelEncoder {
 public:
  explicit PixelEncoder(Renderer renderer);
  PixelEncoder(const PixelEncoder&) = delete;
  PixelEncoder& operator=(const PixelEncoder&) = delete;
  ~PixelEncoder();

  // The output that shows the frame over the layout's cells, replacing the image shown
  // before; wrapped in synchronized output. Empty when chafa cannot encode it.
  std::string encode(const Frame& frame, const Palette& palette, BlockLayout layout,
                     TerminalSize size);

 private:
  struct State;
  Renderer renderer_;
  std::unique_ptr<State> state_;
};

}  // namespace tival::platform::terminal
