#include "gif.h"

#include <gif_lib.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "graphics/palette.h"
#include "pictures/convert.h"

namespace tival::pic {
namespace {

constexpr int screen_w = platform::graphics_width_px;
constexpr int screen_h = platform::graphics_height_px;

int append(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

void check(int result, GifFileType* gif, const char* step) {
  if (result != GIF_OK) {
    throw std::runtime_error(std::string("GIF ") + step + ": " + GifErrorString(gif->Error));
  }
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Loop forever: the application extension that players read for the repeat count.
void put_loop_forever(GifFileType* gif) {
  check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, "loop");
  check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), gif, "loop");
  const std::array<GifByteType, 3> repeat_forever{1, 0, 0};
  check(EGifPutExtensionBlock(gif, 3, repeat_forever.data()), gif, "loop");
  check(EGifPutExtensionTrailer(gif), gif, "loop");
}

void put_frame(GifFileType* gif, const TimedFrame& frame, const Changed& area, std::size_t scale) {
  GraphicsControlBlock control{
      DISPOSE_DO_NOT, false, static_cast<int>(frame.delay_cs), NO_TRANSPARENT_COLOR};
  std::array<GifByteType, 4> extension{};
  EGifGCBToExtension(&control, extension.data());
  check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension.data()), gif, "delay");
  const std::size_t height = pictures::display_height_rows(screen_h, scale);
  // The display rows that show the changed source rows.
  std::size_t first = 0;
  while (pictures::source_row(first, screen_h, scale) < static_cast<std::size_t>(area.top)) ++first;
  std::size_t last = first;
  while (last < height &&
         pictures::source_row(last, screen_h, scale) < static_cast<std::size_t>(area.bottom)) {
    ++last;
  }
  const std::size_t left = static_cast<std::size_t>(area.left) * scale;
  const std::size_t width = static_cast<std::size_t>(area.right - area.left) * scale;
  check(EGifPutImageDesc(gif,
                         static_cast<int>(left),
                         static_cast<int>(first),
                         static_cast<int>(width),
                         static_cast<int>(last - first),
                         false,
                         nullptr),
        gif,
        "frame");
  std::vector<GifPixelType> line(width);
  for (std::size_t row = first; row < last; ++row) {
    const std::size_t y = pictures::source_row(row, screen_h, scale);
    for (std::size_t i = 0; i < width; ++i) {
      line[i] = (*frame.pixels)[y * screen_w + (left + i) / scale];
    }
    check(EGifPutLine(gif, line.data(), static_cast<int>(width)), gif, "line");
  }
}

}  // namespace

Changed changed_rectangle(const platform::Frame& before, const platform::Frame& after) {
  Changed area{screen_w, screen_h, 0, 0};
  for (int y = 0; y < screen_h; ++y) {
    for (int x = 0; x < screen_w; ++x) {
      const auto at = static_cast<std::size_t>(y * screen_w + x);
      if (before[at] == after[at]) continue;
      area.left = std::min(area.left, x);
      area.top = std::min(area.top, y);
      area.right = std::max(area.right, x + 1);
      area.bottom = std::max(area.bottom, y + 1);
    }
  }
  return area.empty() ? Changed{} : area;
}

std::vector<std::uint8_t> encode_gif(const std::vector<TimedFrame>& frames, std::size_t scale) {
  if (frames.empty()) throw std::invalid_argument("no frames to encode");
  std::vector<std::uint8_t> out;
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, append, &error));
  if (!gif) throw std::runtime_error(std::string("GIF: ") + GifErrorString(error));
  std::array<GifColorType, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const auto c = graphics::standard_palette[i];
    colours[i] = GifColorType{c.red, c.green, c.blue};
  }
  const std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(16, colours.data()));
  EGifSetGifVersion(gif.get(), true);
  check(EGifPutScreenDesc(gif.get(),
                          static_cast<int>(screen_w * scale),
                          static_cast<int>(pictures::display_height_rows(screen_h, scale)),
                          4,
                          0,
                          map.get()),
        gif.get(),
        "screen");
  put_loop_forever(gif.get());
  put_frame(gif.get(), frames.front(), Changed{0, 0, screen_w, screen_h}, scale);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    Changed area = changed_rectangle(*frames[i - 1].pixels, *frames[i].pixels);
    if (area.empty()) area = Changed{0, 0, 1, 1};  // nothing changed: one pixel, for the delay
    put_frame(gif.get(), frames[i], area, scale);
  }
  // Writes the trailer and frees the file, whether or not it succeeds.
  const int closed = EGifCloseFile(gif.release(), &error);
  if (closed != GIF_OK) throw std::runtime_error(std::string("GIF: ") + GifErrorString(error));
  return out;
}

}  // namespace tival::pic
