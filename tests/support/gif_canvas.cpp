#include "support/gif_canvas.h"

#include <cstddef>

namespace tival::testing {

void compose_gif(
    GifFileType& gif, GifByteType start,
    const std::function<void(int, const GraphicsControlBlock&, const GifCanvas&)>& shown) {
  const auto at = [](int value) { return static_cast<std::size_t>(value); };
  GifCanvas canvas(at(gif.SWidth) * at(gif.SHeight), start);
  for (int i = 0; i < gif.ImageCount; ++i) {
    const SavedImage& image = gif.SavedImages[i];
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(&gif, i, &control);
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const GifByteType pixel = image.RasterBits[at(y) * at(d.Width) + at(x)];
        if (pixel == control.TransparentColor) continue;
        // at(): an image reaching past the screen fails the test instead of writing past
        // the canvas.
        canvas.at(at(d.Top + y) * at(gif.SWidth) + at(d.Left + x)) = pixel;
      }
    }
    shown(i, control, canvas);
  }
}

}  // namespace tival::testing
