#include "platform/terminal/kitty_placeholders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "colour/palette.h"
#include "support/kitty_cells.h"
#include "support/png_pixels.h"
#include "support/terminal_images.h"

namespace tival::platform::terminal {
namespace {

using testing::diacritic_index;
using testing::KittyCells;
using testing::KittyCommand;

// Four distinct quarters with detail in each.
Frame fixed_frame() { return testing::four_quarters_frame(7, 3); }

// The images uploaded in the commands, by id, decoded; their virtual placements' cells.
struct Uploads {
  std::map<std::uint32_t, testing::PngImage> images;
  std::map<std::uint32_t, std::pair<int, int>> placements;  // columns, rows
  std::set<std::uint32_t> deleted;
  bool quiet = true;  // every command asks for no reply
};

Uploads uploads_of(const std::vector<KittyCommand>& commands) {
  Uploads uploads;
  std::string data;
  std::uint32_t id = 0;
  for (const KittyCommand& command : commands) {
    if (command.key("a") == "t") {
      id = static_cast<std::uint32_t>(std::stoul(command.key("i")));
      data.clear();
    }
    if (command.key("q") != "2" && !command.key("a").empty()) uploads.quiet = false;
    if (command.key("a") == "t" || (command.key("a").empty() && !command.key("m").empty())) {
      data += command.payload;
      if (command.key("m") == "0") {
        std::string png;
        EXPECT_TRUE(testing::unbase64(data, png));
        if (auto image = testing::read_indexed_png(png)) uploads.images[id] = *image;
      }
    }
    if (command.key("a") == "p" && command.key("U") == "1") {
      uploads.placements[static_cast<std::uint32_t>(std::stoul(command.key("i")))] = {
          std::stoi(command.key("c")), std::stoi(command.key("r"))};
    }
    if (command.key("a") == "d" && command.key("d") == "I") {
      uploads.deleted.insert(static_cast<std::uint32_t>(std::stoul(command.key("i"))));
    }
  }
  return uploads;
}

// The placeholder code point.
constexpr char32_t placeholder = 0x10EEEE;
TEST(KittyPlaceholdersTest, EachQuarterIsOneExactImageNamedByItsPlaceholderCells) {
  const Frame frame = fixed_frame();
  const Palette& palette = colour::standard_palette;
  struct Case {
    const char* name = nullptr;
    TerminalSize size;
  };
  const Case cases[] = {
      {"100x30 of 8x16", {100, 30, 8, 16}},
      {"79x25 of 7x15", {79, 25, 7, 15}},
      {"101x33 of 9x18", {101, 33, 9, 18}},
      {"a pane narrower than 4:3, 50x30 of 8x16", {50, 30, 8, 16}},
  };
  for (const Case& c : cases) {
    KittyPlaceholderRenderer renderer(32);
    const BlockLayout layout = KittyPlaceholderRenderer::layout_for(c.size);
    ASSERT_TRUE(layout.fits()) << c.name;
    ASSERT_EQ(layout.columns % 2, 0) << c.name;
    ASSERT_EQ(layout.rows % 2, 0) << c.name;
    EXPECT_LT(layout.left + layout.columns, c.size.columns) << c.name << ": the last column free";
    EXPECT_NEAR(layout.columns * c.size.cell_width_px /
                    static_cast<double>(layout.rows * c.size.cell_height_px),
                4.0 / 3.0,
                0.1)
        << c.name;
    const std::string out = renderer.draw(frame, palette, c.size, ColourDepth::TrueColour);
    KittyCells cells(c.size.columns, c.size.rows);
    cells.feed(out);
    const Uploads uploads = uploads_of(cells.commands());
    EXPECT_TRUE(uploads.quiet) << c.name << ": no reply asked for";
    ASSERT_EQ(uploads.images.size(), 4U) << c.name;
    const int qc = layout.columns / 2;
    const int qr = layout.rows / 2;
    std::array<std::uint32_t, 4> ids{};
    for (int quarter = 0; quarter < 4; ++quarter) {
      const int first_row = layout.top + (quarter / 2) * qr;
      const int first_column = layout.left + (quarter % 2) * qc;
      const int id = cells.at(first_row, first_column).foreground;
      ASSERT_GE(id, 32) << c.name << " quarter " << quarter;
      ids[static_cast<std::size_t>(quarter)] = static_cast<std::uint32_t>(id);
      int wrong = 0;
      for (int r = 0; r < qr; ++r) {
        for (int col = 0; col < qc; ++col) {
          const auto& cell = cells.at(first_row + r, first_column + col);
          const bool right = cell.text.size() == 3 && cell.text[0] == placeholder &&
                             diacritic_index(cell.text[1]) == r &&
                             diacritic_index(cell.text[2]) == col && cell.foreground == id;
          wrong += right ? 0 : 1;
        }
      }
      EXPECT_EQ(wrong, 0) << c.name << " quarter " << quarter << ": cells naming its image";
      // The image: the quarter at its cells' exact pixel size, nearest neighbour.
      const auto& image = uploads.images.at(static_cast<std::uint32_t>(id));
      ASSERT_EQ(image.width, qc * c.size.cell_width_px) << c.name;
      ASSERT_EQ(image.height, qr * c.size.cell_height_px) << c.name;
      EXPECT_EQ(uploads.placements.at(static_cast<std::uint32_t>(id)), std::make_pair(qc, qr))
          << c.name;
      int mismatched = 0;
      const int width_px = layout.columns * c.size.cell_width_px;
      const int height_px = layout.rows * c.size.cell_height_px;
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          const int dx = (quarter % 2) * image.width + x;
          const int dy = (quarter / 2) * image.height + y;
          const int sx = dx * 320 / width_px;
          const int sy = dy * 200 / height_px;
          mismatched += image.pixels[static_cast<std::size_t>(y * image.width + x)] !=
                        palette[frame[static_cast<std::size_t>(sy * 320 + sx)]];
        }
      }
      EXPECT_EQ(mismatched, 0) << c.name << " quarter " << quarter << ": exact pixels";
    }
    EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), 4U) << c.name;
    // Nothing changed: nothing written.
    EXPECT_EQ(renderer.draw(frame, palette, c.size, ColourDepth::TrueColour), "") << c.name;
  }
}

// Quarter 3 (bottom right) in another picture, of fine detail: its image takes more
// than one chunk.
Frame blinked_frame() {
  Frame blinked = fixed_frame();
  std::uint32_t noise = 12345;
  for (std::size_t y = 100; y < 200; ++y) {
    for (std::size_t x = 160; x < 320; ++x) {
      noise = noise * 1664525U + 1013904223U;
      blinked[y * 320 + x] = static_cast<std::uint8_t>(noise >> 28);
    }
  }
  return blinked;
}

// The quarters whose image, as the terminal shows it (the frame shown), is not the
// quarter of frame at the cells' exact pixel size; named in words.
std::string wrong_quarters(const KittyCells& cells, const Frame& frame, TerminalSize size) {
  const BlockLayout layout = KittyPlaceholderRenderer::layout_for(size);
  const Palette& palette = colour::standard_palette;
  std::string wrong;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int id = cells
                       .at(layout.top + (quarter / 2) * layout.rows / 2,
                           layout.left + (quarter % 2) * layout.columns / 2)
                       .foreground;
    const auto kept = cells.images().find(std::to_string(id));
    if (kept == cells.images().end()) {
      wrong += " " + std::to_string(quarter) + " (no image " + std::to_string(id) + ")";
      continue;
    }
    const auto image = testing::read_indexed_png(kept->second.shown_data());
    bool same = image.has_value();
    for (int y = 0; same && y < image->height; ++y) {
      for (int x = 0; same && x < image->width; ++x) {
        const int sx =
            ((quarter % 2) * image->width + x) * 320 / (layout.columns * size.cell_width_px);
        const int sy =
            ((quarter / 2) * image->height + y) * 200 / (layout.rows * size.cell_height_px);
        same = image->pixels[static_cast<std::size_t>(y * image->width + x)] ==
               palette[frame[static_cast<std::size_t>(sy * 320 + sx)]];
      }
    }
    if (!same)
      wrong +=
          " " + std::to_string(quarter) + " (frame " + std::to_string(kept->second.shown) + ")";
  }
  return wrong;
}

// The UTF-8 of the placeholder: a sign that cells were written.
constexpr std::string_view placeholder_utf8 = "\xf4\x8e\xbb\xae";

int data_commands(const KittyCells& cells) {
  int count = 0;
  for (const KittyCommand& command : cells.commands()) {
    count += command.key("a") == "t" || command.key("a") == "f" || command.key("a") == "T";
  }
  return count;
}

TEST(KittyPlaceholdersTest, ABlinkSendsEachPictureOnceThenOnlyChoosesTheFrameShown) {
  const Frame frame = fixed_frame();
  const Frame blinked = blinked_frame();
  const Palette& palette = colour::standard_palette;
  const TerminalSize size{100, 30, 8, 16};
  KittyPlaceholderRenderer renderer(48);
  KittyCells cells(size.columns, size.rows);
  cells.feed(renderer.draw(frame, palette, size, ColourDepth::TrueColour));
  ASSERT_EQ(wrong_quarters(cells, frame, size), "");
  ASSERT_EQ(cells.images().size(), 4U);
  const std::string first_blink = renderer.draw(blinked, palette, size, ColourDepth::TrueColour);
  KittyCells first_seen(1, 1);
  first_seen.feed(first_blink);
  EXPECT_EQ(first_blink.find(placeholder_utf8), std::string::npos) << "no cell written";
  int frame_chunks = 0;
  for (const KittyCommand& command : first_seen.commands()) {
    EXPECT_NE(command.key("a"), "t") << "no image anew";
    if (!command.key("m").empty()) {
      // Every chunk of a frame names its action and image.
      EXPECT_EQ(command.key("a"), "f");
      EXPECT_EQ(command.key("i"), "51") << "the quarter's other frame";
      ++frame_chunks;
    }
  }
  EXPECT_GT(frame_chunks, 1) << "a frame in chunks";
  cells.feed(first_blink);
  EXPECT_EQ(wrong_quarters(cells, blinked, size), "") << "the first blink";
  EXPECT_EQ(cells.images().at("51").frames.size(), 2U);
  for (int blink = 0; blink < 6; ++blink) {
    const Frame& shown = blink % 2 == 0 ? frame : blinked;
    const std::string out = renderer.draw(shown, palette, size, ColourDepth::TrueColour);
    KittyCells seen(1, 1);
    seen.feed(out);
    EXPECT_EQ(out.find(placeholder_utf8), std::string::npos) << "blink " << blink << ": no cell";
    if (blink == 0) {
      // The first blink came while tmux may still have redrawn the pane after the switch
      // to the graphics screen, dropping its frame: the quarter's image is sent once more,
      // whole, so that its frames keep their numbers.
      EXPECT_GT(data_commands(seen), 0);
      for (const KittyCommand& command : seen.commands()) {
        if (!command.key("i").empty() && command.key("a") != "a") {
          EXPECT_EQ(command.key("i"), "51");
        }
      }
    } else {
      EXPECT_EQ(data_commands(seen), 0) << "blink " << blink << ": no image sent again";
      // Each quarter's frame, one short command each, in one passthrough.
      EXPECT_LT(out.size(), 120U) << "blink " << blink;
    }
    cells.feed(out);
    EXPECT_EQ(wrong_quarters(cells, shown, size), "") << "blink " << blink;
  }
  EXPECT_EQ(cells.missed(), 0) << "no command named a frame or image the terminal lacks";
  // Nothing changed: nothing written.
  EXPECT_EQ(renderer.draw(blinked, palette, size, ColourDepth::TrueColour), "");
  // The end deletes every image, and with them their frames.
  cells.feed(renderer.clear());
  EXPECT_TRUE(cells.images().empty());
}

// tmux drops what passes through while the pane is out of sight or being redrawn: the
// frame shown and a picture sent then are put right by the frame after.
TEST(KittyPlaceholdersTest, WhatTmuxDroppedIsPutRightByTheNextFrame) {
  const Palette& palette = colour::standard_palette;
  const TerminalSize size{79, 25, 7, 15};
  const Frame frame = fixed_frame();
  const Frame blinked = blinked_frame();
  struct Case {
    const char* name = nullptr;
    int dropped = 0;  // the draw whose output is lost: 1 is the first blink
  };
  const Case cases[] = {
      {"the first blink, its new frame too", 1}, {"a later blink", 3}, {"a later blink back", 4}};
  for (const Case& c : cases) {
    KittyPlaceholderRenderer renderer(20);
    KittyCells cells(size.columns, size.rows);
    for (int draw = 0; draw < 7; ++draw) {
      const Frame& shown = draw % 2 == 0 ? frame : blinked;
      const std::string out = renderer.draw(shown, palette, size, ColourDepth::TrueColour);
      if (draw == c.dropped) continue;
      cells.feed(out);
      EXPECT_EQ(wrong_quarters(cells, shown, size), "") << c.name << ", draw " << draw;
    }
  }
}

TEST(KittyPlaceholdersTest, AQuarterShowingMorePicturesThanKeptFramesStartsAgain) {
  const Palette& palette = colour::standard_palette;
  const TerminalSize size{60, 20, 8, 16};
  KittyPlaceholderRenderer renderer(16);
  KittyCells cells(size.columns, size.rows);
  std::size_t most = 0;
  for (int k = 0; k < 40; ++k) {
    // Every quarter new at each frame: more pictures than frames are kept.
    Frame frame{};
    for (std::size_t y = 0; y < 200; ++y) {
      for (std::size_t x = 0; x < 320; ++x) {
        frame[y * 320 + x] = static_cast<std::uint8_t>((k + (y / 100) * 2 + x / 160) % 16);
      }
    }
    frame[0] = static_cast<std::uint8_t>(k / 16);
    cells.feed(renderer.draw(frame, palette, size, ColourDepth::TrueColour));
    EXPECT_EQ(wrong_quarters(cells, frame, size), "") << "frame " << k;
    ASSERT_EQ(cells.images().size(), 4U) << "frame " << k;
    for (const auto& [id, image] : cells.images()) {
      EXPECT_GE(std::stoi(id), 16);
      EXPECT_LT(std::stoi(id), 20);
      most = std::max(most, image.frames.size());
    }
  }
  EXPECT_EQ(most, KittyPlaceholderRenderer::kept_frames);
  EXPECT_EQ(cells.missed(), 0);
}

TEST(KittyPlaceholdersTest, ThePassthroughDoublesEveryEscape) {
  EXPECT_EQ(tmux_passthrough("\x1b_Ga=q\x1b\\"), "\x1bPtmux;\x1b\x1b_Ga=q\x1b\x1b\\\x1b\\");
  EXPECT_EQ(placeholder_first_id(0), 16U);
  EXPECT_EQ(placeholder_first_id(59) + KittyPlaceholderRenderer::ids_per_show - 1, 255U);
  EXPECT_EQ(placeholder_first_id(60), 16U);
}

}  // namespace
}  // namespace tival::platform::terminal
