// The show's wall in colour indices: the graphics screen with a frame drawn at each
// quarter, as the show draws them with Replace, for previews of what it shows.
#pragma once

#include "graphics/picture_file.h"

namespace tival::pictures {

// The whole graphics screen, black.
graphics::IndexedImage black_screen();

// Draws the frame onto the image with its top-left corner at (x, y), replacing the
// pixels under it. Throws std::invalid_argument when it does not fit inside.
void draw_onto(graphics::IndexedImage& image, const graphics::IndexedImage& frame, int x, int y);

}  // namespace tival::pictures
