// A small terminal of device pixels for tests: it reads the cursor moves, the clears,
// the sixel, kitty and iTerm2 images of an output, and half-block cells in their
// colours (true colour, xterm's 256 and its 16, which OSC 4 sets and OSC 104 resets),
// written here apart from the encoders. After a sixel image the cursor is where a
// terminal leaves it, and an image that would scroll the screen is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tival::testing {

// Decodes base64 into out; false when text is not base64.
bool unbase64(std::string_view text, std::string& out);

class PixelTerminal {
 public:
  PixelTerminal(int columns, int rows, int cell_width_px, int cell_height_px);

  // Applies an output; false (with why) at anything it cannot read.
  bool apply(std::string_view output, std::string& why);

  // The device pixel as shown, black where nothing was drawn.
  [[nodiscard]] platform::Rgb at(int x, int y) const;
  [[nodiscard]] int width_px() const { return columns_ * cell_w_; }
  [[nodiscard]] int height_px() const { return rows_ * cell_h_; }
  // Where the text cursor is, from 0.
  [[nodiscard]] int cursor_row() const { return cursor_row_; }
  [[nodiscard]] int cursor_column() const { return cursor_column_; }

 private:
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<platform::Rgb> pixels;
  };
  struct Placement {
    std::uint32_t id = 0;
    int x_px = 0;
    int y_px = 0;
    int z = 0;
    long order = 0;
  };

  bool sixel(std::string_view body, std::string& why);
  bool sixel_cursor(int band_top_px, int width_px, std::string& why);
  bool cell_text(std::string_view out, std::size_t& i, std::string& why);
  void rendition(std::string_view body);
  bool operating_system_command(std::string_view body, std::string& why);
  bool inline_image(std::string_view body, std::string& why);
  [[nodiscard]] platform::Rgb indexed(int index) const;
  bool kitty(std::string_view keys, std::string_view payload, std::string& why);
  bool kitty_rgb(const std::map<std::string, std::string>& keys, const std::string& compressed,
                 std::string& why);
  void paint(int x, int y, platform::Rgb colour);
  void compose_kitty();

  int columns_;
  int rows_;
  int cell_w_;
  int cell_h_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool sixel_cursor_right_ = false;    // DEC mode 8452
  std::vector<platform::Rgb> canvas_;  // cells and sixels
  std::vector<platform::Rgb> shown_;   // with kitty's placements over them
  std::map<std::uint32_t, Image> images_;
  std::map<std::pair<std::uint32_t, int>, Placement> placements_;
  std::string kitty_keys_;  // the first chunk's keys while more chunks follow
  std::string kitty_data_;
  long order_ = 0;
  std::array<platform::Rgb, 16> ansi_;  // xterm's colours until OSC 4 sets them
  platform::Rgb foreground_{229, 229, 229};
  platform::Rgb background_{};
};

// Four distinct quarters without black, each with detail: pixel (x, y) of quarter q
// takes colour 1 + (x / x_step + y / y_step + 4 q) % 15.
platform::Frame four_quarters_frame(int x_step, int y_step);

}  // namespace tival::testing
