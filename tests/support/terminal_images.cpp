#include "support/terminal_images.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "support/png_pixels.h"

namespace tival::testing {
namespace {

constexpr std::array<platform::Rgb, 16> xterm_colours{{{0, 0, 0},
                                                       {205, 0, 0},
                                                       {0, 205, 0},
                                                       {205, 205, 0},
                                                       {0, 0, 238},
                                                       {205, 0, 205},
                                                       {0, 205, 205},
                                                       {229, 229, 229},
                                                       {127, 127, 127},
                                                       {255, 0, 0},
                                                       {0, 255, 0},
                                                       {255, 255, 0},
                                                       {92, 92, 255},
                                                       {255, 0, 255},
                                                       {0, 255, 255},
                                                       {255, 255, 255}}};

std::map<std::string, std::string> keys_of(std::string_view text) {
  std::map<std::string, std::string> keys;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos)
      keys[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
    at = end + 1;
  }
  return keys;
}

int number(const std::map<std::string, std::string>& keys, const char* key, int otherwise = 0) {
  const auto found = keys.find(key);
  return found == keys.end() ? otherwise : std::stoi(found->second);
}

}  // namespace

bool unbase64(std::string_view text, std::string& out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      if (c == '=') {
        v[k] = 0;
        ++pad;
      } else {
        v[k] = value(c);
        if (v[k] < 0 || pad > 0) return false;
      }
    }
    const int group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((group >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return true;
}

PixelTerminal::PixelTerminal(int columns, int rows, int cell_width_px, int cell_height_px)
    : columns_(columns),
      rows_(rows),
      cell_w_(cell_width_px),
      cell_h_(cell_height_px),
      canvas_(static_cast<std::size_t>(columns * cell_width_px) *
              static_cast<std::size_t>(rows * cell_height_px)),
      shown_(canvas_),
      ansi_(xterm_colours) {}

platform::Rgb PixelTerminal::at(int x, int y) const {
  return shown_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_px()) +
                static_cast<std::size_t>(x)];
}

void PixelTerminal::paint(int x, int y, platform::Rgb colour) {
  if (x < 0 || y < 0 || x >= width_px() || y >= height_px()) return;
  canvas_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_px()) +
          static_cast<std::size_t>(x)] = colour;
}

bool PixelTerminal::apply(std::string_view out, std::string& why) {
  std::size_t i = 0;
  while (i < out.size()) {
    if (out[i] != '\x1b') {
      if (!cell_text(out, i, why)) return false;
      continue;
    }
    if (i + 1 >= out.size()) break;
    const char kind = out[i + 1];
    if (kind == '[') {
      std::size_t end = i + 2;
      while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
      const std::string_view body = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        const std::size_t semicolon = body.find(';');
        cursor_row_ = std::stoi(std::string(body.substr(0, semicolon))) - 1;
        cursor_column_ = std::stoi(std::string(body.substr(semicolon + 1))) - 1;
      } else if (out[end] == 'J' && body == "2") {
        std::fill(canvas_.begin(), canvas_.end(), platform::Rgb{});
      } else if ((out[end] == 'h' || out[end] == 'l') && body == "?8452") {
        sixel_cursor_right_ = out[end] == 'h';
      } else if (out[end] == 'm') {
        rendition(body);
      }
      i = end + 1;
    } else if (kind == 'P' || kind == '_') {
      const std::size_t end = out.find("\x1b\\", i);
      if (end == std::string_view::npos) {
        why = "an image without its end";
        return false;
      }
      const std::string_view body = out.substr(i + 2, end - i - 2);
      if (kind == 'P' && !sixel(body, why)) return false;
      if (kind == '_') {
        if (body.empty() || body[0] != 'G') {
          why = "not a kitty command";
          return false;
        }
        const std::size_t semicolon = body.find(';');
        const std::string_view keys = body.substr(1, semicolon - 1);
        const std::string_view payload =
            semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
        if (!kitty(keys, payload, why)) return false;
      }
      i = end + 2;
    } else if (kind == ']') {
      std::size_t end = out.find_first_of("\a\x1b", i + 2);
      if (end == std::string_view::npos) {
        why = "an operating system command without its end";
        return false;
      }
      if (!operating_system_command(out.substr(i + 2, end - i - 2), why)) return false;
      i = end + (out[end] == '\a' ? 1 : 2);
    } else {
      why = "an unknown sequence";
      return false;
    }
  }
  compose_kitty();
  return true;
}

namespace {

std::vector<int> numbers_of(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';' || c == ':') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

}  // namespace

platform::Rgb PixelTerminal::indexed(int index) const {
  if (index < 16) return ansi_[static_cast<std::size_t>(index)];
  if (index < 232) {
    constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
    const int cube = index - 16;
    return platform::Rgb{static_cast<std::uint8_t>(levels[static_cast<std::size_t>(cube / 36)]),
                         static_cast<std::uint8_t>(levels[static_cast<std::size_t>(cube / 6 % 6)]),
                         static_cast<std::uint8_t>(levels[static_cast<std::size_t>(cube % 6)])};
  }
  const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
  return platform::Rgb{grey, grey, grey};
}

void PixelTerminal::rendition(std::string_view body) {
  const std::vector<int> p = numbers_of(body);
  for (std::size_t k = 0; k < p.size(); ++k) {
    const int n = p[k];
    if (n == 0) {
      foreground_ = ansi_[7];
      background_ = ansi_[0];
    } else if ((n == 38 || n == 48) && k + 1 < p.size()) {
      platform::Rgb colour{};
      if (p[k + 1] == 2 && k + 4 < p.size()) {
        colour = platform::Rgb{static_cast<std::uint8_t>(p[k + 2]),
                               static_cast<std::uint8_t>(p[k + 3]),
                               static_cast<std::uint8_t>(p[k + 4])};
        k += 4;
      } else if (p[k + 1] == 5 && k + 2 < p.size()) {
        colour = indexed(p[k + 2]);
        k += 2;
      }
      (n == 38 ? foreground_ : background_) = colour;
    } else if (n >= 30 && n <= 37) {
      foreground_ = ansi_[static_cast<std::size_t>(n - 30)];
    } else if (n >= 40 && n <= 47) {
      background_ = ansi_[static_cast<std::size_t>(n - 40)];
    } else if (n >= 90 && n <= 97) {
      foreground_ = ansi_[static_cast<std::size_t>(n - 90 + 8)];
    } else if (n >= 100 && n <= 107) {
      background_ = ansi_[static_cast<std::size_t>(n - 100 + 8)];
    }
  }
}

bool PixelTerminal::cell_text(std::string_view out, std::size_t& i, std::string& why) {
  constexpr std::string_view upper_half = "\xE2\x96\x80";
  bool half = false;
  if (out.substr(i).starts_with(upper_half)) {
    half = true;
    i += upper_half.size();
  } else if (out[i] == ' ') {
    ++i;
  } else {
    why = "text in a picture at " + std::to_string(i);
    return false;
  }
  const int left = cursor_column_ * cell_w_;
  const int top = cursor_row_ * cell_h_;
  for (int y = 0; y < cell_h_; ++y) {
    const platform::Rgb colour = half && y < cell_h_ / 2 ? foreground_ : background_;
    for (int x = 0; x < cell_w_; ++x) paint(left + x, top + y, colour);
  }
  ++cursor_column_;
  return true;
}

bool PixelTerminal::operating_system_command(std::string_view body, std::string& why) {
  if (body.starts_with("4;")) {
    // index;rgb:rr/gg/bb pairs
    std::size_t at = 2;
    while (at < body.size()) {
      const std::size_t semicolon = body.find(';', at);
      const std::size_t end = body.find(';', semicolon + 1);
      const int index = std::stoi(std::string(body.substr(at, semicolon - at)));
      const std::string_view told_colour = body.substr(semicolon + 1, end - semicolon - 1);
      if (index < 0 || index > 15 || !told_colour.starts_with("rgb:") || told_colour.size() != 12) {
        why = "a palette colour the reader does not know";
        return false;
      }
      const auto part = [&](std::size_t from) {
        return static_cast<std::uint8_t>(
            std::stoi(std::string(told_colour.substr(from, 2)), nullptr, 16));
      };
      ansi_[static_cast<std::size_t>(index)] = platform::Rgb{part(4), part(7), part(10)};
      at = end == std::string_view::npos ? body.size() : end + 1;
    }
    return true;
  }
  if (body == "104") {
    ansi_ = xterm_colours;
    return true;
  }
  if (body.starts_with("1337;File=")) return inline_image(body, why);
  return true;  // the background and the others leave the pixels as they are
}

bool PixelTerminal::inline_image(std::string_view body, std::string& why) {
  const std::size_t colon = body.find(':');
  std::string png;
  if (colon == std::string_view::npos || !unbase64(body.substr(colon + 1), png)) {
    why = "an inline image that is not base64";
    return false;
  }
  if (png.size() < 33 || !png.starts_with("\x89PNG\r\n\x1a\n")) {
    why = "an inline image that is no PNG";
    return false;
  }
  const std::optional<PngImage> image = read_indexed_png(png);
  if (!image) {
    why = "a PNG whose pixels do not inflate";
    return false;
  }
  const auto width = static_cast<std::uint32_t>(image->width);
  const auto height = static_cast<std::uint32_t>(image->height);
  const int left = cursor_column_ * cell_w_;
  const int top = cursor_row_ * cell_h_;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      paint(left + static_cast<int>(x),
            top + static_cast<int>(y),
            image->pixels[static_cast<std::size_t>(y) * width + x]);
    }
  }
  return true;
}

bool PixelTerminal::sixel(std::string_view body, std::string& why) {
  const std::size_t q = body.find('q');
  if (q == std::string_view::npos) {
    why = "a sixel without q";
    return false;
  }
  const int origin_x = cursor_column_ * cell_w_;
  const int origin_y = cursor_row_ * cell_h_;
  std::map<int, platform::Rgb> colours;
  int colour = 0;
  int x = 0;
  int band = 0;
  int declared_w = -1;
  int declared_h = -1;
  int widest = 0;  // the sixels across, as drawn
  std::size_t i = q + 1;
  const auto read_number = [&]() {
    int value = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      value = value * 10 + (body[i++] - '0');
    return value;
  };
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      ++i;
      read_number();
      ++i;
      read_number();
      ++i;
      declared_w = read_number();
      ++i;
      declared_h = read_number();
    } else if (c == '#') {
      ++i;
      const int index = read_number();
      if (i < body.size() && body[i] == ';') {
        ++i;
        if (read_number() != 2) {
          why = "a sixel colour not in RGB";
          return false;
        }
        int rgb[3];
        for (int& v : rgb) {
          ++i;
          v = static_cast<int>(std::lround(read_number() * 255.0 / 100.0));
        }
        colours[index] = platform::Rgb{static_cast<std::uint8_t>(rgb[0]),
                                       static_cast<std::uint8_t>(rgb[1]),
                                       static_cast<std::uint8_t>(rgb[2])};
      } else if (!colours.contains(index)) {
        why = "a sixel colour used before it is defined";
        return false;
      }
      colour = index;
    } else if (c == '$') {
      x = 0;
      ++i;
    } else if (c == '-') {
      x = 0;
      band += 6;
      ++i;
    } else if (c == '!' || (c >= 63 && c <= 126)) {
      int count = 1;
      if (c == '!') {
        ++i;
        count = read_number();
      }
      const int bits = body[i] - 63;
      widest = std::max(widest, x + count);
      for (int k = 0; k < count; ++k, ++x) {
        for (int dy = 0; dy < 6; ++dy) {
          if ((bits & (1 << dy)) == 0) continue;
          if (declared_h >= 0 && (band + dy >= declared_h || x >= declared_w)) {
            why = "a sixel outside its declared size";
            return false;
          }
          paint(origin_x + x, origin_y + band + dy, colours[colour]);
        }
      }
      ++i;
    } else {
      why = std::string("an unknown sixel byte ") + c;
      return false;
    }
  }
  return sixel_cursor(origin_y + band, std::max(declared_w, widest), why);
}

bool PixelTerminal::sixel_cursor(int band_top_px, int width_px, std::string& why) {
  // The terminal's sixel cursor ends on the band it reached, the last graphics newline
  // included; a band that reaches below the last row scrolls the screen.
  if (band_top_px + 6 > height_px()) {
    why = "a sixel band below the last row: the screen scrolls";
    return false;
  }
  const int band_row = band_top_px / cell_h_;
  if (sixel_cursor_right_) {
    // Sixel cursor right: the text cursor stays on the band's row, after the image.
    cursor_row_ = band_row;
    cursor_column_ += (width_px + cell_w_ - 1) / cell_w_;
    return true;
  }
  // Otherwise it goes to the start of the row below the band, scrolling from the last.
  cursor_row_ = (band_top_px + 5) / cell_h_ + 1;
  cursor_column_ = 0;
  if (cursor_row_ >= rows_) {
    why = "a sixel image that ends on the last row without sixel cursor right: it scrolls";
    return false;
  }
  return true;
}

bool PixelTerminal::kitty(std::string_view key_text, std::string_view payload, std::string& why) {
  auto keys = keys_of(key_text);
  if (!kitty_keys_.empty()) {
    // A later chunk: the first chunk's keys hold, the payload adds on.
    keys = keys_of(kitty_keys_);
    keys["m"] = keys_of(key_text)["m"];
  }
  const std::string action = keys.contains("a") ? keys["a"] : "t";
  if (action == "d") {
    const std::string what = keys["d"];
    const auto id = static_cast<std::uint32_t>(number(keys, "i"));
    for (auto it = placements_.begin(); it != placements_.end();) {
      const bool all = what == "A" || what == "a";
      it = all || ((what == "i" || what == "I") && it->first.first == id) ? placements_.erase(it)
                                                                          : std::next(it);
    }
    if (what == "A") images_.clear();
    if (what == "I") images_.erase(id);
    return true;
  }
  if (action == "T" || action == "t") {
    kitty_data_ += payload;
    if (number(keys, "m") == 1) {
      if (kitty_keys_.empty()) kitty_keys_ = std::string(key_text);
      return true;
    }
    kitty_keys_.clear();
    std::string compressed;
    if (!unbase64(kitty_data_, compressed)) {
      why = "kitty data that is not base64";
      return false;
    }
    kitty_data_.clear();
    if (keys["f"] == "100") {
      const std::optional<PngImage> png = read_indexed_png(compressed);
      if (!png) {
        why = "kitty data that is not a PNG of indices";
        return false;
      }
      images_[static_cast<std::uint32_t>(number(keys, "i"))] =
          Image{png->width, png->height, png->pixels};
    } else if (!kitty_rgb(keys, compressed, why)) {
      return false;
    }
    if (action == "t") return true;
  }
  if (action == "T" || action == "p") {
    const auto id = static_cast<std::uint32_t>(number(keys, "i"));
    if (!images_.contains(id)) {
      why = "a kitty placement of an image never sent: " + std::to_string(id);
      return false;
    }
    if (number(keys, "C") != 1) {
      why = "a kitty placement that moves the cursor";
      return false;
    }
    Placement placement{id,
                        cursor_column_ * cell_w_ + number(keys, "X"),
                        cursor_row_ * cell_h_ + number(keys, "Y"),
                        number(keys, "z"),
                        order_++};
    placements_[{id, number(keys, "p")}] = placement;
    return true;
  }
  why = "an unknown kitty action " + action;
  return false;
}

bool PixelTerminal::kitty_rgb(const std::map<std::string, std::string>& keys,
                              const std::string& compressed, std::string& why) {
  const auto key = [&](const char* name) {
    const auto found = keys.find(name);
    return found == keys.end() ? std::string() : found->second;
  };
  if (key("f") != "24" || key("o") != "z") {
    why = "kitty data not as zlib-compressed RGB";
    return false;
  }
  Image image;
  image.width = number(keys, "s");
  image.height = number(keys, "v");
  uLongf size = static_cast<uLongf>(image.width) * static_cast<uLongf>(image.height) * 3;
  std::string rgb(size, '\0');
  if (uncompress(reinterpret_cast<Bytef*>(rgb.data()),
                 &size,
                 reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      size != rgb.size()) {
    why = "kitty data of another size than s x v";
    return false;
  }
  for (std::size_t p = 0; p < rgb.size(); p += 3) {
    image.pixels.push_back({static_cast<std::uint8_t>(rgb[p]),
                            static_cast<std::uint8_t>(rgb[p + 1]),
                            static_cast<std::uint8_t>(rgb[p + 2])});
  }
  images_[static_cast<std::uint32_t>(number(keys, "i"))] = std::move(image);
  return true;
}

void PixelTerminal::compose_kitty() {
  shown_ = canvas_;
  std::vector<Placement> order;
  for (const auto& [key, placement] : placements_) order.push_back(placement);
  std::sort(order.begin(), order.end(), [](const Placement& a, const Placement& b) {
    return a.z != b.z ? a.z < b.z : a.order < b.order;
  });
  for (const Placement& placement : order) {
    const Image& image = images_.at(placement.id);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const int px = placement.x_px + x;
        const int py = placement.y_px + y;
        if (px >= width_px() || py >= height_px()) continue;
        shown_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_px()) +
               static_cast<std::size_t>(px)] =
            image.pixels[static_cast<std::size_t>(y * image.width + x)];
      }
    }
  }
}

platform::Frame four_quarters_frame(int x_step, int y_step) {
  platform::Frame frame{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int quarter = (y / 100) * 2 + x / 160;
      frame[static_cast<std::size_t>(y * 320 + x)] =
          static_cast<std::uint8_t>(1 + (x / x_step + y / y_step + quarter * 4) % 15);
    }
  }
  return frame;
}

}  // namespace tival::testing
