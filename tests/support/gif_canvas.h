// Composes an animated GIF's images as a viewer shows them, for tests that read our
// GIFs back through giflib's own decoder.
#pragma once

#include <gif_lib.h>

#include <functional>
#include <vector>

namespace tival::testing {

using GifCanvas = std::vector<GifByteType>;  // the logical screen, row by row

// Lays each image of a slurped GIF, in order, onto a canvas of its screen size that
// starts as `start` everywhere; a transparent pixel leaves what the images before
// composed. After each image, `shown` gets its index, its control block and the canvas.
void compose_gif(
    GifFileType& gif, GifByteType start,
    const std::function<void(int, const GraphicsControlBlock&, const GifCanvas&)>& shown);

}  // namespace tival::testing
