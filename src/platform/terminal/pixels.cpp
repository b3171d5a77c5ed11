#include "platform/terminal/pixels.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/terminal/escapes.h"

namespace tival::platform::terminal {
namespace {

int ceil_div(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

std::string base64(std::string_view bytes) {
  static constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(group >> 18) & 63];
    out += digits[(group >> 12) & 63];
    out += left > 1 ? digits[(group >> 6) & 63] : '=';
    out += left > 2 ? digits[group & 63] : '=';
  }
  return out;
}

std::string deflated(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()),
            &size,
            reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()),
            6);
  out.resize(size);
  return out;
}

// Sixel colours are percentages.
int percent(std::uint8_t value) { return (value * 100 + 127) / 255; }

void append_sixel_run(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!' + std::to_string(count) + sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

// Kitty's stored images are bounded; a larger quarter image is sent each time it shows.
constexpr std::size_t max_kept_kitty_pixels = std::size_t{4} << 20;
constexpr std::size_t max_kept_kitty_images = 16;
// Encoded sixel and iTerm2 quarter images kept for the next time they show.
constexpr std::size_t max_encoded_pixels = std::size_t{4} << 20;
constexpr std::size_t max_encoded_images = 16;
constexpr std::string_view sixel_cursor_right = "\x1b[?8452h";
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
  PlacedImage image = image_place(layout, rect, whole_cells);
  const auto width = static_cast<std::size_t>(image.width_px);
  image.pixels.assign(width * static_cast<std::size_t>(image.height_px), 0);
  if (image.pixels.empty()) return image;  // a picture too small to give the rect a pixel
  // The screen column of each device column, -1 outside the picture.
  std::vector<int> source_x(width, -1);
  for (std::size_t u = 0; u < width; ++u) {
    const long long d = rect.left + static_cast<long long>(u) - layout.left_px;
    if (d >= 0 && d < layout.width_px)
      source_x[u] = static_cast<int>(d * graphics_width_px / layout.width_px);
  }
  for (int v = 0; v < image.height_px; ++v) {
    const long long d = rect.top + static_cast<long long>(v) - layout.top_px;
    if (d < 0 || d >= layout.height_px) continue;
    const auto y = static_cast<std::size_t>(d * graphics_height_px / layout.height_px);
    const std::uint8_t* source = &frame[y * graphics_width_px];
    std::uint8_t* out = &image.pixels[static_cast<std::size_t>(v) * width];
    for (std::size_t u = 0; u < width; ++u) {
      if (source_x[u] >= 0) out[u] = source[source_x[u]] & 0x0F;
    }
  }
  return image;
}

std::string encode_sixel(const PlacedImage& image, const Palette& palette) {
  const auto width = static_cast<std::size_t>(image.width_px);
  const auto height = static_cast<std::size_t>(image.height_px);
  // P2 = 1: pixels no colour sets keep what was there (rows past the last of a band).
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ';' + std::to_string(height);
  std::array<bool, 16> used{};
  for (const std::uint8_t p : image.pixels) used[p & 0x0F] = true;
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    out += '#' + std::to_string(i) + ";2;" + std::to_string(percent(palette[i].red)) + ';' +
           std::to_string(percent(palette[i].green)) + ';' +
           std::to_string(percent(palette[i].blue));
  }
  std::vector<std::uint8_t> bits(16 * width);
  for (std::size_t band = 0; band < height; band += 6) {
    std::fill(bits.begin(), bits.end(), 0);
    std::array<bool, 16> present{};
    for (std::size_t dy = 0; dy < 6 && band + dy < height; ++dy) {
      const std::uint8_t* row = &image.pixels[(band + dy) * width];
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t colour = row[x] & 0x0F;
        bits[colour * width + x] |= static_cast<std::uint8_t>(1U << dy);
        present[colour] = true;
      }
    }
    bool first = true;
    for (std::size_t colour = 0; colour < present.size(); ++colour) {
      if (!present[colour]) continue;
      if (!first) out += '$';
      first = false;
      out += '#' + std::to_string(colour);
      const std::uint8_t* mask = &bits[colour * width];
      std::size_t end = width;
      while (end > 0 && mask[end - 1] == 0) --end;
      for (std::size_t x = 0; x < end;) {
        std::size_t run = 1;
        while (x + run < end && mask[x + run] == mask[x]) ++run;
        append_sixel_run(out, static_cast<char>(63 + mask[x]), static_cast<int>(run));
        x += run;
      }
    }
    if (band + 6 < height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

std::string encode_kitty(const PlacedImage& image, const Palette& palette, std::uint32_t id,
                         bool place) {
  std::string rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (const std::uint8_t p : image.pixels) {
    const Rgb colour = palette[p & 0x0F];
    rgb += static_cast<char>(colour.red);
    rgb += static_cast<char>(colour.green);
    rgb += static_cast<char>(colour.blue);
  }
  const std::string data = base64(deflated(rgb));
  // q=2: no replies; C=1: the cursor stays, so nothing scrolls.
  std::string keys = std::string("a=") + (place ? 'T' : 't') +
                     ",f=24,o=z,s=" + std::to_string(image.width_px) +
                     ",v=" + std::to_string(image.height_px) + ",i=" + std::to_string(id) + ",q=2";
  if (place) {
    keys += ",p=1,C=1";
    if (image.offset_x_px > 0) keys += ",X=" + std::to_string(image.offset_x_px);
    if (image.offset_y_px > 0) keys += ",Y=" + std::to_string(image.offset_y_px);
  }
  constexpr std::size_t chunk = 4096;
  std::string out;
  for (std::size_t at = 0; at == 0 || at < data.size(); at += chunk) {
    const bool more = at + chunk < data.size();
    out += "\x1b_G";
    if (at == 0) out += keys + ',';
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, chunk);
    out += "\x1b\\";
  }
  return out;
}

std::string encode_png(const PlacedImage& image, const Palette& palette) {
  const auto chunk = [](std::string& out, std::string_view type, std::string_view data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    std::string body(type);
    body += data;
    out += body;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
  };
  const auto word = [](std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out;
  };
  std::string out = "\x89PNG\r\n\x1a\n";
  // 8-bit indices into a 16-entry colour table, no interlace.
  chunk(out,
        "IHDR",
        word(static_cast<std::uint32_t>(image.width_px)) +
            word(static_cast<std::uint32_t>(image.height_px)) +
            std::string("\x08\x03\x00\x00\x00", 5));
  std::string table;
  for (const Rgb colour : palette) {
    table += static_cast<char>(colour.red);
    table += static_cast<char>(colour.green);
    table += static_cast<char>(colour.blue);
  }
  chunk(out, "PLTE", table);
  const auto width = static_cast<std::size_t>(image.width_px);
  std::string rows;
  rows.reserve((width + 1) * static_cast<std::size_t>(image.height_px));
  for (std::size_t y = 0; y < static_cast<std::size_t>(image.height_px); ++y) {
    rows += '\0';  // no filter
    rows.append(reinterpret_cast<const char*>(&image.pixels[y * width]), width);
  }
  chunk(out, "IDAT", deflated(rows));
  chunk(out, "IEND", {});
  return out;
}

std::string encode_iterm2(const PlacedImage& image, const Palette& palette) {
  const std::string png = encode_png(image, palette);
  // Bare numbers are cells: the image covers exactly the cells it was made for.
  return "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
         ";width=" + std::to_string(image.columns) + ";height=" + std::to_string(image.rows) +
         ";preserveAspectRatio=0:" + base64(png) + "\a";
}

std::string PixelRenderer::draw(const Frame& frame, const Palette& palette, TerminalSize size,
                                ColourDepth depth) {
  const PixelLayout layout = layout_for(size);
  std::string out;
  if (!shown_ || layout != layout_ || palette != palette_) {
    layout_ = layout;
    out = draw_whole(frame, palette, depth);
  } else {
    for (int quarter = 0; quarter < 4; ++quarter) {
      const std::size_t left = (quarter % 2) * 160;
      const std::size_t top = (quarter / 2) * 100;
      bool changed = false;
      for (std::size_t y = top; y < top + 100 && !changed; ++y) {
        const std::size_t at = y * graphics_width_px + left;
        changed = !std::equal(&frame[at], &frame[at] + 160, &frame_[at]);
      }
      if (changed) out += draw_quarter(frame, palette, quarter);
    }
    if (out.empty()) return out;
    out = std::string(synchronized_begin) + out + "\x1b[0m" + std::string(synchronized_end);
  }
  frame_ = frame;
  palette_ = palette;
  shown_ = true;
  return out;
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
  out += "\x1b[0;" + colour_parameters(palette[0], 0, depth, true) + "m\x1b[2J";
  if (renderer_ != Renderer::Iterm2) {
    // Four images, which a blink back to the base frame shows again.
    if (renderer_ == Renderer::Sixel) out += sixel_cursor_right;
    for (int quarter = 0; quarter < 4; ++quarter) out += draw_quarter(frame, palette, quarter);
  } else {
    const PixelRect picture{layout_.left_px,
                            layout_.top_px,
                            layout_.left_px + layout_.width_px,
                            layout_.top_px + layout_.height_px};
    const PlacedImage image = placed_image(frame, layout_, picture, true);
    move_to(out, image.row, image.column);
    out += encode_iterm2(image, palette);
  }
  out += "\x1b[0m";
  out += synchronized_end;
  return out;
}

std::string PixelRenderer::draw_quarter(const Frame& frame, const Palette& palette, int quarter) {
  if (renderer_ == Renderer::Kitty) return kitty_quarter(frame, palette, quarter);
  // A blink shows the same few frames again and again: each quarter image is made and
  // encoded once. Its cells hold pixels of the next quarters too, so the whole frame
  // is the key.
  const auto kept = std::find_if(encoded_.begin(), encoded_.end(), [&](const EncodedImage& e) {
    return e.quarter == quarter && e.frame == frame;
  });
  if (kept != encoded_.end()) return kept->bytes;
  PixelRect rect = screen_rect_px(layout_, (quarter % 2) * 160, (quarter / 2) * 100, 160, 100);
  image_place(layout_, rect, true);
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
      const PlacedImage image = placed_image(frame, layout_, tile, true);
      move_to(out, image.row, image.column);
      out += renderer_ == Renderer::Sixel ? encode_sixel(image, palette)
                                          : encode_iterm2(image, palette);
    }
  }
  const auto pixels = static_cast<std::size_t>(rect.right - rect.left) *
                      static_cast<std::size_t>(rect.bottom - rect.top);
  if (pixels <= max_encoded_pixels && encoded_.size() < max_encoded_images)
    encoded_.push_back(EncodedImage{quarter, frame, out});
  return out;
}

std::string PixelRenderer::kitty_quarter(const Frame& frame, const Palette& palette, int quarter) {
  const std::size_t left = (quarter % 2) * 160;
  const std::size_t top = (quarter / 2) * 100;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(160 * 100);
  for (std::size_t y = top; y < top + 100; ++y) {
    const std::uint8_t* row = &frame[y * graphics_width_px + left];
    pixels.insert(pixels.end(), row, row + 160);
  }
  PixelRect rect = screen_rect_px(layout_, static_cast<int>(left), static_cast<int>(top), 160, 100);
  const PlacedImage place = image_place(layout_, rect, false);
  std::string out;
  move_to(out, place.row, place.column);
  const auto kept =
      std::find_if(kitty_images_.begin(), kitty_images_.end(), [&](const KittyImage& k) {
        return k.quarter == quarter && k.pixels == pixels;
      });
  std::uint32_t id = 0;
  if (kept != kitty_images_.end()) {
    // Sent before: a placement of it is all a blink costs.
    id = kept->id;
    out += "\x1b_Ga=p,i=" + std::to_string(id) + ",p=1,q=2,C=1";
    if (place.offset_x_px > 0) out += ",X=" + std::to_string(place.offset_x_px);
    if (place.offset_y_px > 0) out += ",Y=" + std::to_string(place.offset_y_px);
    out += "\x1b\\";
  } else {
    id = next_kitty_id_++;
    const PlacedImage image = placed_image(frame, layout_, rect, false);
    out += encode_kitty(image, palette, id, true);
    if (image.pixels.size() <= max_kept_kitty_pixels &&
        kitty_images_.size() < max_kept_kitty_images)
      kitty_images_.push_back(KittyImage{quarter, std::move(pixels), id});
  }
  const std::uint32_t before = kitty_placed_[static_cast<std::size_t>(quarter)];
  if (before != 0 && before != id) {
    const bool before_kept = std::any_of(kitty_images_.begin(),
                                         kitty_images_.end(),
                                         [&](const KittyImage& k) { return k.id == before; });
    // Lower-case i removes the placement and keeps the image; upper-case frees it.
    out += std::string("\x1b_Ga=d,d=") + (before_kept ? 'i' : 'I') +
           ",i=" + std::to_string(before) + ",q=2\x1b\\";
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
    case Renderer::Kitty: return "\x1b_Ga=d,d=A,q=2\x1b\\";  // every placement and image
    case Renderer::Sixel: return "\x1b[?8452l";
    case Renderer::Iterm2:
    case Renderer::Blocks: break;
  }
  return {};
}

}  // namespace tival::platform::terminal
