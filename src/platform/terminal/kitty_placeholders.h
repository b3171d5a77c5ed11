// Kitty images inside tmux: each quarter is one image, uploaded through tmux's
// passthrough with a virtual placement and shown by Unicode placeholders: cells of
// U+10EEEE whose diacritics name the image's row and column and whose foreground (a
// 256-colour index, which tmux keeps) names the image. tmux keeps and redraws them as
// text, so the picture moves with the pane and survives a pane or window switch. The
// pictures a quarter shows are the frames of its image, each sent once; a blink makes
// another frame the current one, a short command that sends no image and leaves the
// cells as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/half_blocks.h"
#include "platform/terminal/image_bytes.h"
#include "platform/terminal/picture_renderer.h"
#include "platform/terminal/pixels.h"

namespace tival::platform::terminal {

// A sequence for tmux's own terminal, wrapped in tmux's passthrough (DCS tmux; with
// each escape doubled), which tmux hands on unwrapped where allow-passthrough is on.
std::string tmux_passthrough(std::string_view sequence);

// Rows and columns a placeholder can name: one diacritic each.
inline constexpr int max_placeholder_cells = 297;

// Appends one placeholder cell: U+10EEEE, the row's diacritic, the column's.
void append_placeholder(std::string& out, int row, int column);

// The kitty query that only a kitty with Unicode placeholders answers OK (U=1).
inline constexpr std::string_view kitty_placeholder_query =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24,U=1;AAAA\x1b\\";

class KittyPlaceholderRenderer final : public PictureRenderer {
 public:
  // The quarters' images take the ids first_id to first_id + 3, each a 256-colour
  // index (16 to 255), so that two shows in two panes of one terminal keep apart.
  explicit KittyPlaceholderRenderer(std::uint32_t first_id);

  // The pictures of frame's quarters that the terminal does not keep yet, uploaded as
  // frames of the quarters' images; all anew when the layout or palette changed.
  std::string prepare(const Frame& frame, const Palette& palette, TerminalSize size) override;
  // The cells on a fresh screen, then the frame each quarter's image shows.
  using PictureRenderer::draw;
  std::string draw(const Frame& frame, const Palette& palette, TerminalSize size, ColourDepth depth,
                   ChangedQuarters changed) override;
  // The cells are written again; the images the terminal keeps stay.
  void forget() override { shown_ = false; }
  [[nodiscard]] bool fits(TerminalSize size) const override;
  // Deletes every image this renderer may have sent, its frames and placements.
  [[nodiscard]] std::string clear() const override;

  // The picture's cells: even in each direction, so that each quarter is whole cells.
  [[nodiscard]] static BlockLayout layout_for(TerminalSize size);

  static constexpr std::uint32_t ids_per_show = 4;  // one image a quarter
  // The frames a quarter's image keeps: past them it starts again from the picture shown.
  static constexpr std::size_t kept_frames = 8;

 private:
  struct Picture {
    std::vector<std::uint8_t> pixels;  // the quarter's screen pixels
    std::string png;                   // its image at the cells' exact pixel size
  };
  // A quarter's image: its frames are the quarter's pictures in the order first shown.
  struct QuarterImage {
    std::vector<Picture> frames;
    std::size_t shown = 0;  // the frame shown, from 0
  };

  // Adds the quarter's picture as a frame of its image (the image itself when it has
  // none): what sends it.
  std::string add_picture(const Frame& frame, int quarter, std::vector<std::uint8_t> pixels);
  // The quarter's whole image: deleted first where replace, then its frames in order and
  // its virtual placement.
  [[nodiscard]] std::string send_image(int quarter, bool replace) const;
  // The frame each quarter shows, in one passthrough.
  [[nodiscard]] std::string frame_choices() const;
  // The quarter's placeholder cells, naming its image.
  [[nodiscard]] std::string quarter_cells(int quarter) const;
  [[nodiscard]] std::uint32_t id_of(int quarter) const {
    return first_id_ + static_cast<std::uint32_t>(quarter);
  }

  std::uint32_t first_id_;
  bool kept_valid_ = false;      // images_ were made for layout_, size_ and palette_
  bool shown_ = false;           // the cells are on the screen
  int frames_since_whole_ = 0;   // frames drawn since the whole picture was
  int whole_draws_ = 0;          // whole pictures drawn, the first on a fresh screen
  std::array<bool, 4> again_{};  // quarters whose image is sent again with the next frame
  Palette palette_{};
  TerminalSize size_{};
  BlockLayout layout_{};
  std::array<QuarterImage, 4> images_{};
  PlacedImage image_;                    // the image being encoded, its memory kept
  IndexedPngWriter png_{image_packing};  // zlib's state and buffers, kept
};

// The first id of the images for this process: one of sixty bands of four.
std::uint32_t placeholder_first_id(long process_id);

}  // namespace tival::platform::terminal
