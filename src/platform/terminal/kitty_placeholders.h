// Kitty images inside tmux: each quarter image is uploaded once through tmux's
// passthrough, with a virtual placement, and shown by Unicode placeholders: cells of
// U+10EEEE whose diacritics name the image's row and column and whose foreground (a
// 256-colour index, which tmux keeps) names the image. tmux keeps and redraws them as
// text, so the picture moves with the pane and survives a pane or window switch; a
// blink writes the quarter's cells again with another image's id, sending no image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_renderer.h"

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
  // The images take the ids first_id to first_id + kept_images - 1, each a 256-colour
  // index (16 to 255), so that two shows in two panes of one terminal keep apart.
  explicit KittyPlaceholderRenderer(std::uint32_t first_id);

  // The images of frame's quarters that the terminal does not keep yet, uploaded; all
  // anew when the layout or palette changed.
  std::string prepare(const Frame& frame, const Palette& palette, TerminalSize size) override;
  std::string draw(const Frame& frame, const Palette& palette, TerminalSize size,
                   ColourDepth depth) override;
  // The cells are written again; the images the terminal keeps stay.
  void forget() override { shown_ = false; }
  [[nodiscard]] bool fits(TerminalSize size) const override;
  // Deletes every image this renderer may have sent, and its placements.
  [[nodiscard]] std::string clear() const override;

  // The picture's cells: even in each direction, so that each quarter is whole cells.
  [[nodiscard]] static BlockLayout layout_for(TerminalSize size);

  static constexpr std::uint32_t kept_images = 16;

 private:
  struct Image {
    int quarter = 0;
    std::vector<std::uint8_t> pixels;  // the quarter's screen pixels
    std::uint32_t id = 0;
    std::uint64_t used = 0;  // when it was last shown, for the choice of one to drop
    std::string upload;      // what sent it, for sending it again
  };

  std::string upload(const Frame& frame, const Palette& palette, int quarter,
                     std::vector<std::uint8_t> pixels);
  // The quarter's placeholder cells, naming the image id.
  [[nodiscard]] std::string quarter_cells(int quarter, std::uint32_t id) const;
  // The id for a new image of the quarter: a free one, else the one shown longest ago
  // that no quarter shows now, deleted from the terminal first.
  std::uint32_t new_id(std::string& out);

  std::uint32_t first_id_;
  bool kept_valid_ = false;           // images_ were made for layout_, size_ and palette_
  bool shown_ = false;                // the cells show placed_
  int frames_since_whole_ = 0;        // frames drawn since the whole picture was
  int whole_draws_ = 0;               // whole pictures drawn, the first on a fresh screen
  std::vector<std::uint32_t> again_;  // images to send again with the next frame
  Palette palette_{};
  TerminalSize size_{};
  BlockLayout layout_{};
  std::vector<Image> images_;              // kept by the terminal
  std::array<std::uint32_t, 4> placed_{};  // the image each quarter's cells name, 0: none
  std::uint64_t clock_ = 0;
};

// The first id of the images for this process: one of fifteen bands of sixteen.
std::uint32_t placeholder_first_id(long process_id);

}  // namespace tival::platform::terminal
