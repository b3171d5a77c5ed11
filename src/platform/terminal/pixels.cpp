#include "platform/terminal/pixels.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/terminal/image_bytes.h"
#include "platform/terminal/sequence_encoders.h"

namespace tival::platform::terminal {
namespace {

int ceil_div(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

// Kitty's stored images are bounded; a larger quarter image is sent each time it shows.
constexpr std::size_t max_kept_kitty_pixels = std::size_t{4} << 20;
constexpr std::size_t max_kept_kitty_images = 16;
// Encoded sixel and iTerm2 quarter images kept for the next time they show.
constexpr std::size_t max_encoded_pixels = std::size_t{4} << 20;
constexpr std::size_t max_encoded_images = 16;
// The memory of the image being encoded is kept for the next one up to this size.
constexpr std::size_t max_kept_image_bytes = std::size_t{4} << 20;

// Each quarter of the screen shows one picture's frame; the quarters go row by row.
constexpr int quarter_left(int quarter) { return (quarter % 2) * quarter_width_px; }
constexpr int quarter_top(int quarter) { return (quarter / 2) * quarter_height_px; }
constexpr int max_sixel_px = 1000;

}  // namespace

PixelLayout pixel_layout(TerminalSize size) {
  PixelLayout layout;
  if (size.cell_width_px > 0 && size.cell_height_px > 0) {
    layout.cell_width_px = std::min(size.cell_width_px, max_picture_px);
    layout.cell_height_px = std::min(size.cell_height_px, max_picture_px);
  }
  layout.columns = std::clamp(
      std::min(size.columns, max_picture_px / layout.cell_width_px), 0, max_picture_columns);
  layout.rows =
      std::clamp(std::min(size.rows, max_picture_px / layout.cell_height_px), 0, max_picture_rows);
  layout.column = std::max(size.columns - layout.columns, 0) / 2;
  layout.row = std::max(size.rows - layout.rows, 0) / 2;
  // Within the caps both sides are at most 8192 pixels: no product below overflows.
  const int room_w = layout.columns * layout.cell_width_px;
  const int room_h = layout.rows * layout.cell_height_px;
  layout.width_px = std::min(room_w, room_h * 4 / 3);
  layout.height_px = std::min(room_h, (layout.width_px * 3 + 2) / 4);
  layout.left_px = (room_w - layout.width_px) / 2;
  layout.top_px = (room_h - layout.height_px) / 2;
  return layout;
}

PixelRect screen_rect_px(const PixelLayout& layout, int x, int y, int w, int h) {
  // Device pixel d of the picture shows screen pixel d * 320 / width: screen pixel s
  // covers device pixels from ceil(s * width / 320) on.
  const auto across = [&](int s) {
    return layout.left_px +
           ceil_div(static_cast<long long>(s) * layout.width_px, graphics_width_px);
  };
  const auto down = [&](int s) {
    return layout.top_px +
           ceil_div(static_cast<long long>(s) * layout.height_px, graphics_height_px);
  };
  return PixelRect{across(x), down(y), across(x + w), down(y + h)};
}

namespace {

// Where the image of rect stands, without its pixels.
PlacedImage image_place(const PixelLayout& layout, PixelRect& rect, bool whole_cells) {
  const int cw = layout.cell_width_px;
  const int ch = layout.cell_height_px;
  if (whole_cells) {
    rect.left = rect.left / cw * cw;
    rect.top = rect.top / ch * ch;
    rect.right = ceil_div(rect.right, cw) * cw;
    rect.bottom = ceil_div(rect.bottom, ch) * ch;
  }
  PlacedImage image;
  image.column = layout.column + rect.left / cw;
  image.row = layout.row + rect.top / ch;
  image.offset_x_px = rect.left % cw;
  image.offset_y_px = rect.top % ch;
  image.width_px = std::max(rect.right - rect.left, 0);
  image.height_px = std::max(rect.bottom - rect.top, 0);
  image.columns = ceil_div(image.offset_x_px + image.width_px, cw);
  image.rows = ceil_div(image.offset_y_px + image.height_px, ch);
  return image;
}

}  // namespace

PlacedImage placed_image(const Frame& frame, const PixelLayout& layout, PixelRect rect,
                         bool whole_cells) {
  PlacedImage image;
  place_image(frame, layout, rect, whole_cells, image);
  return image;
}

void place_image(const Frame& frame, const PixelLayout& layout, PixelRect rect, bool whole_cells,
                 PlacedImage& image) {
  std::vector<std::uint8_t> pixels = std::move(image.pixels);
  image = image_place(layout, rect, whole_cells);
  image.pixels = std::move(pixels);
  const auto width = static_cast<std::size_t>(image.width_px);
  image.pixels.assign(width * static_cast<std::size_t>(image.height_px), 0);
  if (image.pixels.empty()) return;  // a picture too small to give the rect a pixel
  // The screen column of each device column, -1 outside the picture.
  std::vector<int> source_x(width, -1);
  for (std::size_t u = 0; u < width; ++u) {
    const long long d = rect.left + static_cast<long long>(u) - layout.left_px;
    if (d >= 0 && d < layout.width_px)
      source_x[u] = static_cast<int>(d * graphics_width_px / layout.width_px);
  }
  std::size_t last_y = graphics_height_px;  // the screen row of the device row above, if any
  for (int v = 0; v < image.height_px; ++v) {
    const long long d = rect.top + static_cast<long long>(v) - layout.top_px;
    if (d < 0 || d >= layout.height_px) {
      last_y = graphics_height_px;
      continue;
    }
    const auto y = static_cast<std::size_t>(d * graphics_height_px / layout.height_px);
    std::uint8_t* out = &image.pixels[static_cast<std::size_t>(v) * width];
    if (last_y == y) {
      // Scaled up, a screen row shows on several device rows: a copy of the one above.
      std::copy_n(out - width, width, out);
      continue;
    }
    last_y = y;
    const std::uint8_t* source = &frame[y * graphics_width_px];
    for (std::size_t u = 0; u < width; ++u) {
      if (source_x[u] >= 0) out[u] = source[source_x[u]] & 0x0F;
    }
  }
}

void release_if_large(PlacedImage& image) {
  if (image.pixels.capacity() > max_kept_image_bytes) image.pixels = std::vector<std::uint8_t>();
}

std::string encode_png(const PlacedImage& image, const Palette& palette, IndexedPngWriter& png) {
  return png.write(static_cast<std::size_t>(image.width_px),
                   static_cast<std::size_t>(image.height_px),
                   image.pixels,
                   palette);
}

std::string encode_iterm2(const PlacedImage& image, const Palette& palette,
                          IndexedPngWriter& writer) {
  const std::string png = encode_png(image, palette, writer);
  // Bare numbers are cells: the image covers exactly the cells it was made for.
  return std::string(iterm2_file) + "inline=1;size=" + std::to_string(png.size()) +
         ";width=" + std::to_string(image.columns) + ";height=" + std::to_string(image.rows) +
         ";preserveAspectRatio=0:" + base64(png) + std::string(bel);
}

std::string PixelRenderer::draw(const Frame& frame, const Palette& palette, TerminalSize size,
                                ColourDepth depth, ChangedQuarters changed) {
  const PixelLayout layout = layout_for(size);
  std::string out;
  if (!shown_ || layout != layout_ || palette != palette_) {
    layout_ = layout;
    out = draw_whole(frame, palette, depth);
    frame_ = frame;
    palette_ = palette;
    shown_ = true;
    return out;
  }
  // Only the quarters that may have changed are compared, each up to its first
  // difference; what the terminal shows now is copied for those that did.
  for (int quarter = 0; quarter < 4; ++quarter) {
    if (!changed[static_cast<std::size_t>(quarter)]) continue;
    const auto left = static_cast<std::size_t>(quarter_left(quarter));
    const auto top = static_cast<std::size_t>(quarter_top(quarter));
    const std::size_t bottom = top + quarter_height_px;
    std::size_t y = top;
    for (; y < bottom; ++y) {
      const std::size_t at = y * graphics_width_px + left;
      if (!std::equal(&frame[at], &frame[at] + quarter_width_px, &frame_[at])) break;
    }
    if (y == bottom) continue;
    out += draw_quarter(frame, palette, quarter);
    for (; y < bottom; ++y) {
      const std::size_t at = y * graphics_width_px + left;
      std::copy_n(&frame[at], quarter_width_px, &frame_[at]);
    }
  }
  if (out.empty()) return out;
  return std::string(synchronized_begin) + out + std::string(reset_attributes) +
         std::string(synchronized_end);
}

std::string PixelRenderer::draw_whole(const Frame& frame, const Palette& palette,
                                      ColourDepth depth) {
  std::string out(synchronized_begin);
  encoded_.clear();
  if (renderer_ == Renderer::Kitty) {
    out += clear();
    kitty_images_.clear();
    kitty_placed_ = {};
  }
  // Black around the picture, the cells' own background where the image leaves them.
  set_attributes(out, "0;" + colour_parameters(palette[0], 0, depth, true));
  out += clear_screen;
  // Four images, which a blink back to the base frame shows again. Where a quarter's
  // edge cells hold pixels of the next quarter too, both images show them alike.
  if (renderer_ == Renderer::Sixel) out += sixel_cursor_right_on;
  for (int quarter = 0; quarter < 4; ++quarter) out += draw_quarter(frame, palette, quarter);
  out += reset_attributes;
  out += synchronized_end;
  return out;
}

PixelRenderer::ScreenArea PixelRenderer::shown_area(PixelRect rect) const {
  // Device pixel d of the picture shows screen pixel d * 320 / width, which grows with
  // d: the first and the last device pixel inside the picture bound what is shown.
  const auto along = [](int from, int to, int offset, int size, int screen_px)
      -> std::pair<std::size_t, std::size_t> {
    const long long first = std::max(from - offset, 0);
    const long long last = static_cast<long long>(std::min(to - offset, size)) - 1;
    if (first > last) return {0, 0};
    return {static_cast<std::size_t>(first * screen_px / size),
            static_cast<std::size_t>(last * screen_px / size + 1)};
  };
  const auto [left, right] =
      along(rect.left, rect.right, layout_.left_px, layout_.width_px, graphics_width_px);
  const auto [top, bottom] =
      along(rect.top, rect.bottom, layout_.top_px, layout_.height_px, graphics_height_px);
  if (left == right || top == bottom) return ScreenArea{};
  return ScreenArea{left, top, right, bottom};
}

std::vector<std::uint8_t> PixelRenderer::pixels_of(const Frame& frame, ScreenArea area) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve((area.right - area.left) * (area.bottom - area.top));
  for (std::size_t y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* row = &frame[y * graphics_width_px];
    pixels.insert(pixels.end(), row + area.left, row + area.right);
  }
  return pixels;
}

bool PixelRenderer::same_pixels(const Frame& frame, ScreenArea area,
                                const std::vector<std::uint8_t>& pixels) {
  const std::size_t width = area.right - area.left;
  if (pixels.size() != width * (area.bottom - area.top)) return false;
  const std::uint8_t* kept = pixels.data();
  for (std::size_t y = area.top; y < area.bottom; ++y, kept += width) {
    const std::uint8_t* row = &frame[y * graphics_width_px + area.left];
    if (!std::equal(row, row + width, kept)) return false;
  }
  return true;
}

std::string PixelRenderer::draw_quarter(const Frame& frame, const Palette& palette, int quarter) {
  if (renderer_ == Renderer::Kitty) return kitty_quarter(frame, palette, quarter);
  PixelRect rect = screen_rect_px(
      layout_, quarter_left(quarter), quarter_top(quarter), quarter_width_px, quarter_height_px);
  image_place(layout_, rect, true);
  // A blink shows the same few frames again and again: each quarter image is made and
  // encoded once. Its cells hold pixels of the next quarters too: the key is every
  // screen pixel the image shows.
  const ScreenArea area = shown_area(rect);
  const auto kept = std::find_if(encoded_.begin(), encoded_.end(), [&](const EncodedImage& e) {
    return e.quarter == quarter && same_pixels(frame, area, e.pixels);
  });
  if (kept != encoded_.end()) return kept->bytes;
  // xterm draws at most 1000 x 1000 pixels of a sixel image: larger ones go in tiles of
  // whole cells.
  const int cw = layout_.cell_width_px;
  const int ch = layout_.cell_height_px;
  const int tile_w =
      renderer_ == Renderer::Sixel ? std::max(cw, max_sixel_px / cw * cw) : rect.right;
  const int tile_h =
      renderer_ == Renderer::Sixel ? std::max(ch, max_sixel_px / ch * ch) : rect.bottom;
  std::string out;
  for (int top = rect.top; top < rect.bottom; top += tile_h) {
    for (int left = rect.left; left < rect.right; left += tile_w) {
      const PixelRect tile{
          left, top, std::min(left + tile_w, rect.right), std::min(top + tile_h, rect.bottom)};
      place_image(frame, layout_, tile, true, image_);
      move_to(out, image_.row, image_.column);
      out += renderer_ == Renderer::Sixel ? encode_sixel(image_, palette)
                                          : encode_iterm2(image_, palette, png_);
    }
  }
  release_if_large(image_);
  const auto pixels = static_cast<std::size_t>(rect.right - rect.left) *
                      static_cast<std::size_t>(rect.bottom - rect.top);
  if (pixels <= max_encoded_pixels && encoded_.size() < max_encoded_images)
    encoded_.push_back(EncodedImage{quarter, pixels_of(frame, area), out});
  return out;
}

std::string PixelRenderer::kitty_quarter(const Frame& frame, const Palette& palette, int quarter) {
  const auto left = static_cast<std::size_t>(quarter_left(quarter));
  const auto top = static_cast<std::size_t>(quarter_top(quarter));
  const ScreenArea area{left, top, left + quarter_width_px, top + quarter_height_px};
  PixelRect rect = screen_rect_px(
      layout_, quarter_left(quarter), quarter_top(quarter), quarter_width_px, quarter_height_px);
  const PlacedImage place = image_place(layout_, rect, false);
  std::string out;
  move_to(out, place.row, place.column);
  const auto kept =
      std::find_if(kitty_images_.begin(), kitty_images_.end(), [&](const KittyImage& k) {
        return k.quarter == quarter && same_pixels(frame, area, k.pixels);
      });
  std::uint32_t id = 0;
  if (kept != kitty_images_.end()) {
    // Sent before: a placement of it is all a blink costs.
    id = kept->id;
    std::string keys = "a=p,i=" + std::to_string(id) + ",p=1,q=2,C=1";
    if (place.offset_x_px > 0) keys += ",X=" + std::to_string(place.offset_x_px);
    if (place.offset_y_px > 0) keys += ",Y=" + std::to_string(place.offset_y_px);
    kitty_command_of(out, keys);
  } else {
    id = next_kitty_id_++;
    place_image(frame, layout_, rect, false, image_);
    out += encode_kitty(image_, palette, id, true, png_);
    if (image_.pixels.size() <= max_kept_kitty_pixels &&
        kitty_images_.size() < max_kept_kitty_images)
      kitty_images_.push_back(KittyImage{quarter, pixels_of(frame, area), id});
    release_if_large(image_);
  }
  const std::uint32_t before = kitty_placed_[static_cast<std::size_t>(quarter)];
  if (before != 0 && before != id) {
    const bool before_kept = std::any_of(kitty_images_.begin(),
                                         kitty_images_.end(),
                                         [&](const KittyImage& k) { return k.id == before; });
    // Lower-case i removes the placement and keeps the image; upper-case frees it.
    kitty_command_of(out,
                     std::string("a=d,d=") + (before_kept ? 'i' : 'I') +
                         ",i=" + std::to_string(before) + ",q=2");
  }
  kitty_placed_[static_cast<std::size_t>(quarter)] = id;
  return out;
}

PixelLayout PixelRenderer::layout_for(TerminalSize size) const {
  // A sixel image is drawn in bands of six pixel rows: one that ends on the last row
  // can reach past it and scroll the screen. The last row stays black.
  if (renderer_ == Renderer::Sixel && size.rows > 1) --size.rows;
  return pixel_layout(size);
}

std::string PixelRenderer::clear() const {
  switch (renderer_) {
    case Renderer::Kitty: return std::string(kitty_delete_all);
    case Renderer::Sixel: return std::string(sixel_cursor_right_off);
    case Renderer::Iterm2:
    case Renderer::KittyPlaceholders:
    case Renderer::Blocks: break;
  }
  return {};
}

}  // namespace tival::platform::terminal
