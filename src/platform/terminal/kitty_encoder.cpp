// Kitty images as PNGs of palette indices: a fraction of the bytes of 24-bit pixels to
// pack, and the terminal still shows each pixel in its exact palette colour.
#include <string>

#include "platform/terminal/escapes.h"
#include "platform/terminal/image_bytes.h"
#include "platform/terminal/pixels.h"

namespace tival::platform::terminal {

std::string encode_kitty(const PlacedImage& image, const Palette& palette, std::uint32_t id,
                         bool place, IndexedPngWriter& png) {
  const std::string data = base64(encode_png(image, palette, png));
  // f=100: a PNG, which gives its own size; q=2: no replies; C=1: the cursor stays, so
  // nothing scrolls.
  std::string keys =
      std::string("a=") + (place ? 'T' : 't') + ",f=100,i=" + std::to_string(id) + ",q=2";
  if (place) {
    keys += ",p=1,C=1";
    if (image.offset_x_px > 0) keys += ",X=" + std::to_string(image.offset_x_px);
    if (image.offset_y_px > 0) keys += ",Y=" + std::to_string(image.offset_y_px);
  }
  constexpr std::size_t chunk = 4096;
  std::string out;
  for (std::size_t at = 0; at == 0 || at < data.size(); at += chunk) {
    const bool more = at + chunk < data.size();
    out += kitty_command;
    if (at == 0) out += keys + ',';
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, chunk);
    out += string_end;
  }
  return out;
}

}  // namespace tival::platform::terminal
