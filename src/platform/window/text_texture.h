// The text screen as the window shows it: the cells, and a streaming texture of their
// glyphs at 8 x 16 pixels a cell, made again when the screen's size changes.
#pragma once

#include <SDL.h>

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/window/layout.h"
#include "platform/window/psf_font.h"

namespace tival::platform::window {

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

class TextTexture {
 public:
  // A cleared screen of the size.
  void clear(int columns, int rows);
  // The screen's cells and size.
  void set(const TextScreen& screen);
  // The cells drawn through the palette into the texture, made on renderer when there
  // is none of the size; null when it cannot be made or written.
  SDL_Texture* upload(SDL_Renderer* renderer, const Palette& palette);
  // Lets the texture go, before its renderer goes.
  void release();

 private:
  std::unique_ptr<SDL_Texture, SdlDeleter> texture_;
  Size size_{};
  std::vector<TextCell> cells_;
  int columns_ = 80;
  int rows_ = 25;
  std::unique_ptr<Cp437Glyphs> glyphs_;  // loaded with the first upload
};

}  // namespace tival::platform::window
