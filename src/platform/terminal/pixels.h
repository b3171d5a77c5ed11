// Pixel graphics for terminals with an image protocol (kitty, sixel, iTerm2): exact
// 16-colour images at the pixel size of the cells they cover, the screen scaled by
// nearest neighbour, and after the first frame only the quarters that changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/image_bytes.h"
#include "platform/terminal/render.h"
#include "platform/terminal/renderer_choice.h"

namespace tival::platform::terminal {

// The largest image sent, each way, whatever the terminal's cells measure.
inline constexpr int max_picture_px = 8192;

// Where the pixel picture stands. The area is the terminal's cells (within the caps),
// centred; the picture is the largest 4:3 rectangle in the area's pixels, centred in it.
struct PixelLayout {
  int cell_width_px = 8;
  int cell_height_px = 16;
  int column = 0;  // the area's first cell, from 0
  int row = 0;
  int columns = 0;  // the area's size in cells
  int rows = 0;
  int left_px = 0;  // the picture within the area
  int top_px = 0;
  int width_px = 0;
  int height_px = 0;
  [[nodiscard]] bool fits() const { return width_px >= 32 && height_px >= 24; }
  friend constexpr bool operator==(const PixelLayout&, const PixelLayout&) = default;
};

// The layout for a terminal; cells of unknown size count as 8 x 16 pixels.
PixelLayout pixel_layout(TerminalSize size);

// A rectangle of device pixels within the layout's area, right and bottom exclusive.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The device pixels that show the screen pixels [x, x + w) x [y, y + h).
PixelRect screen_rect_px(const PixelLayout& layout, int x, int y, int w, int h);

// An image of palette indices at its place on the terminal: whole cells, or for
// kitty any pixel rectangle with its offset into its first cell.
struct PlacedImage {
  int column = 0;  // the terminal cell of its top-left pixel, from 0
  int row = 0;
  int offset_x_px = 0;  // the top-left pixel within that cell
  int offset_y_px = 0;
  int width_px = 0;
  int height_px = 0;
  int columns = 0;  // the cells it touches
  int rows = 0;
  std::vector<std::uint8_t> pixels;  // palette indices, row by row
};

// The pixels of rect, the frame scaled by nearest neighbour and black outside the
// picture; whole_cells widens rect to the cells it touches.
PlacedImage placed_image(const Frame& frame, const PixelLayout& layout, PixelRect rect,
                         bool whole_cells);
// The same into image, whose pixels keep their memory for the next image.
void place_image(const Frame& frame, const PixelLayout& layout, PixelRect rect, bool whole_cells,
                 PlacedImage& image);
// Frees the memory of image's pixels where it is too large to keep for the next image.
void release_if_large(PlacedImage& image);

// The encoders: a sixel image, a kitty image transmitted under id (and shown when
// place), an iTerm2 inline image over its cells. Each starts at the cursor. The PNGs
// are written by png, packed as image_packing.
std::string encode_sixel(const PlacedImage& image, const Palette& palette);
std::string encode_kitty(const PlacedImage& image, const Palette& palette, std::uint32_t id,
                         bool place, IndexedPngWriter& png);
std::string encode_iterm2(const PlacedImage& image, const Palette& palette, IndexedPngWriter& png);
// A PNG of the image with the palette as its colour table.
std::string encode_png(const PlacedImage& image, const Palette& palette, IndexedPngWriter& png);

// Draws frames with one image protocol, remembering what the terminal shows.
class PixelRenderer final : public PictureRenderer {
 public:
  explicit PixelRenderer(Renderer renderer) : renderer_(renderer) {}

  // The output that makes the terminal show frame: the whole picture, on black, when
  // nothing of it is shown or the layout or palette changed; afterwards only the
  // quarters that changed. Empty when nothing changed; wrapped in synchronized output.
  using PictureRenderer::draw;
  std::string draw(const Frame& frame, const Palette& palette, TerminalSize size, ColourDepth depth,
                   ChangedQuarters changed) override;
  // The next draw sends the whole picture.
  void forget() override { shown_ = false; }
  [[nodiscard]] bool fits(TerminalSize size) const override { return layout_for(size).fits(); }
  // Where this renderer puts the picture on a terminal of the size.
  [[nodiscard]] PixelLayout layout_for(TerminalSize size) const;
  // What removes the images the terminal keeps (kitty's), when leaving the picture.
  [[nodiscard]] std::string clear() const override;

 private:
  std::string draw_whole(const Frame& frame, const Palette& palette, ColourDepth depth);
  std::string draw_quarter(const Frame& frame, const Palette& palette, int quarter);
  std::string kitty_quarter(const Frame& frame, const Palette& palette, int quarter);

  struct KittyImage {
    int quarter = 0;
    std::vector<std::uint8_t> pixels;  // the quarter's screen pixels
    std::uint32_t id = 0;
  };

  // A rectangle of screen pixels, right and bottom exclusive.
  struct ScreenArea {
    std::size_t left = 0;
    std::size_t top = 0;
    std::size_t right = 0;
    std::size_t bottom = 0;
  };

  // The screen pixels that the device pixels of rect show.
  [[nodiscard]] ScreenArea shown_area(PixelRect rect) const;
  static std::vector<std::uint8_t> pixels_of(const Frame& frame, ScreenArea area);
  static bool same_pixels(const Frame& frame, ScreenArea area,
                          const std::vector<std::uint8_t>& pixels);

  struct EncodedImage {
    int quarter = 0;
    std::vector<std::uint8_t> pixels;  // the screen pixels it shows, as it was made from
    std::string bytes;
  };

  Renderer renderer_;
  bool shown_ = false;
  Frame frame_{};
  Palette palette_{};
  PixelLayout layout_{};
  std::vector<EncodedImage> encoded_;            // sixel and iTerm2 quarters encoded before
  std::vector<KittyImage> kitty_images_;         // sent and kept by the terminal
  std::array<std::uint32_t, 4> kitty_placed_{};  // the image shown on each quarter, 0: none
  std::uint32_t next_kitty_id_ = 1;
  PlacedImage image_;                    // the image being encoded, its memory kept
  IndexedPngWriter png_{image_packing};  // zlib's state and buffers, kept
};

}  // namespace tival::platform::terminal
