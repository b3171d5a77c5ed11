/*
 * Keeps its own copy of the text screen's cells and draws it into a streaming texture on demand.
 * Clearing or setting changes only the cells; upload then remakes the texture if the size differs
 * and redraws every cell. The texture belongs to the renderer it was made on, so it must be
 * released before that renderer goes.
 */
#include "platform/window/text_texture.h"

#include "platform/window/texture_pixels.h"

namespace tival::platform::window {

void TextTexture::clear(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), TextCell{});
}

void TextTexture::set(const TextScreen& screen) {
  cells_.assign(screen.cells.begin(), screen.cells.end());
  columns_ = screen.columns;
  rows_ = screen.rows;
}

void TextTexture::release() {
  texture_.reset();
  // No real screen is 0 x 0, so the next upload makes a new texture.
  size_ = {};
}

SDL_Texture* TextTexture::upload(SDL_Renderer* renderer, const Palette& palette) {
  if (!glyphs_) glyphs_ = std::make_unique<Cp437Glyphs>(cp437_glyphs_from(load_console_fonts()));
  // 80 x 25 cells give 640 x 400 pixels.
  const Size size{columns_ * glyph_width_px, rows_ * glyph_height_px};
  if (size != size_) {
    texture_.reset(SDL_CreateTexture(
        renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size.width, size.height));
    if (!texture_) return nullptr;
    SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
    size_ = size;
  }
  void* pixels = nullptr;
  int pitch_bytes = 0;
  if (SDL_LockTexture(texture_.get(), nullptr, &pixels, &pitch_bytes) != 0) return nullptr;
  // SDL gives the row length in bytes, possibly with padding; the pixel code steps in 32-bit
  // units.
  const auto pitch = static_cast<std::size_t>(pitch_bytes) / sizeof(std::uint32_t);
  const TextScreen screen{columns_, rows_, cells_, 1, 1, &palette};
  text_pixels(
      screen,
      *glyphs_,
      std::span(static_cast<std::uint32_t*>(pixels), pitch * static_cast<std::size_t>(size.height)),
      pitch);
  SDL_UnlockTexture(texture_.get());
  return texture_.get();
}

}  // namespace tival::platform::window
