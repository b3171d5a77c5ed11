#include "platform/record/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

namespace tival::platform::record {
namespace {

constexpr int screen_w = graphics_width_px;
constexpr int screen_h = graphics_height_px;
// A pixel of an image's content that shows what stood before: its colour plus this.
constexpr std::uint8_t unchanged = 16;
constexpr std::size_t cached_images = 32;
constexpr std::uint32_t longest_delay_cs = std::numeric_limits<std::uint16_t>::max();

int append(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

void check(int result, const GifFileType* gif, const char* step) {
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
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFreer>;

ColourMap colour_map(const Palette& palette) {
  std::array<GifColorType, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = GifColorType{palette[i].red, palette[i].green, palette[i].blue};
  }
  ColourMap map(GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
  if (!map) throw std::runtime_error("GIF colour map: out of memory");
  return map;
}

GifHandle open_into(std::vector<std::uint8_t>& out) {
  int error = 0;
  GifHandle gif(EGifOpen(&out, append, &error));
  if (!gif) throw std::runtime_error(std::string("GIF: ") + GifErrorString(error));
  return gif;
}

void put_screen(GifFileType* gif, std::size_t scale, const Palette& palette) {
  const ColourMap map = colour_map(palette);
  check(EGifPutScreenDesc(gif,
                          static_cast<int>(screen_w * scale),
                          static_cast<int>(display_height_rows(screen_h, scale)),
                          4,
                          0,
                          map.get()),
        gif,
        "screen");
}

// Loop forever: the application extension that players read for the repeat count.
void put_loop_forever(GifFileType* gif) {
  check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, "loop");
  check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), gif, "loop");
  const std::array<GifByteType, 3> repeat_forever{1, 0, 0};
  check(EGifPutExtensionBlock(gif, 3, repeat_forever.data()), gif, "loop");
  check(EGifPutExtensionTrailer(gif), gif, "loop");
}

}  // namespace

// A rectangle of a screen, its content (colour, plus `unchanged` where it shows what
// stood before) and its palette when that is not the global one; and that image
// compressed: its descriptor, any local colour table and its data.
struct GifWriter::Image {
  GifWriter::Area area;
  std::vector<std::uint8_t> content;
  bool local = false;
  Palette palette{};
  std::vector<std::uint8_t> bytes;
  int transparent = NO_TRANSPARENT_COLOR;

  [[nodiscard]] bool same(const Image& other) const {
    return area.left == other.area.left && area.top == other.area.top &&
           area.right == other.area.right && area.bottom == other.area.bottom &&
           local == other.local && (!local || palette == other.palette) && content == other.content;
  }
};

struct GifWriter::File {
  GifHandle gif;
};

namespace {

// The rectangle in which two screens differ; empty (right <= left) when they are equal.
GifWriter::Area changed_rectangle(const Frame& before, const Frame& after) {
  GifWriter::Area area{screen_w, screen_h, 0, 0};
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
  return area;
}

// How the pixels that did not change are written: each is the same on the screen.
enum class Unchanged {
  Opaque,       // in their own colour
  Transparent,  // all transparent
  Runs,         // in their own colour where it goes on the run before, else transparent
};

// The image's descriptor and data as giflib compresses them, the unchanged pixels
// written as told (transparent: as the index given). giflib writes a whole file: the
// image is what follows the screen descriptor.
std::vector<std::uint8_t> compress(const GifWriter::Area& area,
                                   const std::vector<std::uint8_t>& content, const Palette* local,
                                   const Palette& global, Unchanged unchanged_as, int transparent,
                                   std::size_t scale) {
  int previous = -1;  // the pixel written last
  std::vector<std::uint8_t> out;
  GifHandle gif = open_into(out);
  put_screen(gif.get(), scale, global);
  const std::size_t header_bytes = out.size();
  const std::size_t height = display_height_rows(screen_h, scale);
  // The display rows that show the rectangle's source rows.
  std::size_t first = 0;
  while (source_row(first, screen_h, scale) < static_cast<std::size_t>(area.top)) {
    ++first;
  }
  std::size_t last = first;
  while (last < height &&
         source_row(last, screen_h, scale) < static_cast<std::size_t>(area.bottom)) {
    ++last;
  }
  const auto columns = static_cast<std::size_t>(area.right - area.left);
  const std::size_t width = columns * scale;
  const ColourMap map = local != nullptr ? colour_map(*local) : nullptr;
  check(EGifPutImageDesc(gif.get(),
                         static_cast<int>(static_cast<std::size_t>(area.left) * scale),
                         static_cast<int>(first),
                         static_cast<int>(width),
                         static_cast<int>(last - first),
                         false,
                         map.get()),
        gif.get(),
        "frame");
  std::vector<GifPixelType> line(width);
  for (std::size_t row = first; row < last; ++row) {
    const std::size_t y = source_row(row, screen_h, scale) - static_cast<std::size_t>(area.top);
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint8_t pixel = content[y * columns + i / scale];
      GifPixelType value = 0;
      if (pixel < unchanged) {
        value = pixel;
      } else if (unchanged_as == Unchanged::Opaque ||
                 (unchanged_as == Unchanged::Runs && previous == pixel - unchanged)) {
        value = static_cast<GifPixelType>(pixel - unchanged);
      } else {
        value = static_cast<GifPixelType>(transparent);
      }
      line[i] = value;
      previous = value;
    }
    check(EGifPutLine(gif.get(), line.data(), static_cast<int>(width)), gif.get(), "line");
  }
  // giflib has flushed the image's last data block with its last line.
  return {out.begin() + static_cast<std::ptrdiff_t>(header_bytes), out.end()};
}

}  // namespace

GifWriter::GifWriter(std::size_t scale) : scale_(scale) {
  if (scale == 0) throw std::invalid_argument("a GIF scale of 0");
}

GifWriter::~GifWriter() = default;

const GifWriter::Image& GifWriter::image_for(const Frame& frame, const Palette& palette,
                                             GifWriter::Area area) {
  Image image;
  image.area = area;
  image.local = palette != global_;
  if (image.local) image.palette = palette;
  const bool all_changed = !shown_ || palette != shown_palette_;
  std::array<bool, 16> used{};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const auto at = static_cast<std::size_t>(y * screen_w + x);
      const auto colour = static_cast<std::uint8_t>(frame[at] & 15U);
      if (all_changed || (*shown_)[at] != colour) {
        image.content.push_back(colour);
        used[colour] = true;
      } else {
        image.content.push_back(static_cast<std::uint8_t>(colour + unchanged));
      }
    }
  }
  for (const Image& cached : cache_) {
    if (cached.same(image)) return cached;
  }
  const Palette* local = image.local ? &image.palette : nullptr;
  image.bytes = compress(
      area, image.content, local, global_, Unchanged::Opaque, NO_TRANSPARENT_COLOR, scale_);
  // Any colour the changed pixels do not use can stand for "as before"; of the ways to
  // write the image, the smallest is kept.
  const auto* spare = std::find(used.begin(), used.end(), false);
  if (spare != used.end()) {
    const int transparent = static_cast<int>(spare - used.begin());
    for (const Unchanged way : {Unchanged::Transparent, Unchanged::Runs}) {
      std::vector<std::uint8_t> bytes =
          compress(area, image.content, local, global_, way, transparent, scale_);
      if (bytes.size() < image.bytes.size()) {
        image.bytes = std::move(bytes);
        image.transparent = transparent;
      }
    }
  }
  if (cache_.size() == cached_images) cache_.pop_front();
  cache_.push_back(std::move(image));
  return cache_.back();
}

void GifWriter::put(const Image& image, std::uint32_t delay_cs) {
  GifFileType* gif = file_->gif.get();
  GraphicsControlBlock control{
      DISPOSE_DO_NOT, false, static_cast<int>(delay_cs), image.transparent};
  std::array<GifByteType, 4> extension{};
  EGifGCBToExtension(&control, extension.data());
  check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension.data()), gif, "delay");
  out_.insert(out_.end(), image.bytes.begin(), image.bytes.end());
}

void GifWriter::add(const Frame& frame, const Palette& palette, std::uint32_t delay_cs) {
  if (finished_) throw std::logic_error("a screen after the GIF's end");
  if (delay_cs == 0) return;
  Area area{0, 0, screen_w, screen_h};
  if (!file_) {
    global_ = palette;
    file_ = std::make_unique<File>(File{open_into(out_)});
    EGifSetGifVersion(file_->gif.get(), true);
    put_screen(file_->gif.get(), scale_, global_);
    put_loop_forever(file_->gif.get());
  } else if (palette == shown_palette_) {
    area = changed_rectangle(*shown_, frame);
    // Nothing changed: one pixel, for the delay.
    if (area.right <= area.left) area = Area{0, 0, 1, 1};
  }
  const Image& image = image_for(frame, palette, area);
  put(image, std::min(delay_cs, longest_delay_cs));
  if (!shown_) shown_ = std::make_unique<Frame>();
  *shown_ = frame;
  shown_palette_ = palette;
  // A delay longer than a GIF holds goes on in images that change nothing.
  for (std::uint32_t rest = delay_cs - std::min(delay_cs, longest_delay_cs); rest > 0;) {
    const std::uint32_t part = std::min(rest, longest_delay_cs);
    put(image_for(frame, palette, Area{0, 0, 1, 1}), part);
    rest -= part;
  }
}

std::vector<std::uint8_t> GifWriter::finish() {
  if (!file_) throw std::logic_error(finished_ ? "a GIF finished twice" : "a GIF with no screen");
  finished_ = true;
  int error = 0;
  // Writes the trailer and frees the handle, whether or not it succeeds.
  const int closed = EGifCloseFile(file_->gif.release(), &error);
  file_.reset();
  if (closed != GIF_OK) throw std::runtime_error(std::string("GIF: ") + GifErrorString(error));
  return std::move(out_);
}

}  // namespace tival::platform::record
