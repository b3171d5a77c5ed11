#include "platform/terminal/kitty_placeholders.h"

#include <gtest/gtest.h>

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
Frame fixed_frame() {
  Frame frame{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int quarter = (y / 100) * 2 + x / 160;
      frame[static_cast<std::size_t>(y * 320 + x)] =
          static_cast<std::uint8_t>(1 + (x / 7 + y / 3 + quarter * 4) % 15);
    }
  }
  return frame;
}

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

TEST(KittyPlaceholdersTest, ABlinkSendsEachImageOnceThenOnlyRenamesTheQuartersCells) {
  const Frame frame = fixed_frame();
  Frame blinked = frame;
  for (std::size_t y = 100; y < 200; ++y) {
    for (std::size_t x = 160; x < 320; ++x) blinked[y * 320 + x] = 15;
  }
  const Palette& palette = colour::standard_palette;
  const TerminalSize size{100, 30, 8, 16};
  const BlockLayout layout = KittyPlaceholderRenderer::layout_for(size);
  KittyPlaceholderRenderer renderer(48);
  KittyCells cells(size.columns, size.rows);
  cells.feed(renderer.draw(frame, palette, size, ColourDepth::TrueColour));
  const int row = layout.top + layout.rows / 2;
  const int column = layout.left + layout.columns / 2;
  const int base = cells.at(row, column).foreground;
  const std::string first_blink = renderer.draw(blinked, palette, size, ColourDepth::TrueColour);
  cells.feed(first_blink);
  const int alternate = cells.at(row, column).foreground;
  EXPECT_NE(alternate, base);
  KittyCells first_seen(size.columns, size.rows);
  first_seen.feed(first_blink);
  EXPECT_EQ(uploads_of(first_seen.commands()).images.size(), 1U)
      << "the quarter's other frame, sent the first time it shows";
  for (int blink = 0; blink < 6; ++blink) {
    const bool odd = blink % 2 == 0;
    const std::string out =
        renderer.draw(odd ? frame : blinked, palette, size, ColourDepth::TrueColour);
    KittyCells seen(size.columns, size.rows);
    seen.feed(out);
    if (blink == 0) {
      // The first blink came while tmux may still have redrawn the pane after the switch
      // to the graphics screen, dropping its image: that one is sent once more.
      const Uploads again = uploads_of(seen.commands());
      EXPECT_EQ(again.images.size(), 1U);
      EXPECT_TRUE(again.images.contains(static_cast<std::uint32_t>(alternate)));
    } else {
      EXPECT_TRUE(seen.commands().empty()) << "blink " << blink << ": no image sent again";
      EXPECT_LT(out.size(), 8U * static_cast<std::size_t>(layout.columns * layout.rows) / 4 + 600)
          << "blink " << blink << ": the quarter's cells and their moves";
    }
    cells.feed(out);
    EXPECT_EQ(cells.at(row, column).foreground, odd ? base : alternate) << "blink " << blink;
    // The other quarters' cells are not written.
    EXPECT_EQ(seen.at(layout.top, layout.left).text, std::u32string()) << "blink " << blink;
  }
  // The end deletes every image it may have sent.
  KittyCells end(1, 1);
  end.feed(renderer.clear());
  const Uploads cleared = uploads_of(end.commands());
  for (std::uint32_t id = 48; id < 48 + KittyPlaceholderRenderer::kept_images; ++id) {
    EXPECT_TRUE(cleared.deleted.contains(id)) << id;
  }
}

TEST(KittyPlaceholdersTest, MoreImagesThanAreKeptDropTheOldestNotShown) {
  const Palette& palette = colour::standard_palette;
  const TerminalSize size{60, 20, 8, 16};
  const BlockLayout layout = KittyPlaceholderRenderer::layout_for(size);
  KittyPlaceholderRenderer renderer(16);
  std::set<std::string> live;  // the ids the terminal keeps
  bool dropped = false;
  KittyCells cells(size.columns, size.rows);
  for (int k = 0; k < 40; ++k) {
    // Every quarter new at each frame: more images than are kept.
    Frame frame{};
    for (std::size_t y = 0; y < 200; ++y) {
      for (std::size_t x = 0; x < 320; ++x) {
        frame[y * 320 + x] = static_cast<std::uint8_t>((k + (y / 100) * 2 + x / 160) % 16);
      }
    }
    frame[0] = static_cast<std::uint8_t>(k / 16);
    const std::string out = renderer.draw(frame, palette, size, ColourDepth::TrueColour);
    KittyCells seen(1, 1);
    seen.feed(out);
    for (const KittyCommand& command : seen.commands()) {
      if (command.key("a") == "t") live.insert(command.key("i"));
      if (command.key("a") == "d") {
        live.erase(command.key("i"));
        dropped = true;
      }
    }
    cells.feed(out);
    for (int quarter = 0; quarter < 4; ++quarter) {
      const int id = cells
                         .at(layout.top + (quarter / 2) * layout.rows / 2,
                             layout.left + (quarter % 2) * layout.columns / 2)
                         .foreground;
      EXPECT_TRUE(live.contains(std::to_string(id)))
          << "frame " << k << " quarter " << quarter << " names " << id;
      EXPECT_GE(id, 16);
      EXPECT_LT(id, 16 + static_cast<int>(KittyPlaceholderRenderer::kept_images));
    }
  }
  EXPECT_TRUE(dropped) << "old images dropped";
  EXPECT_LE(live.size(), KittyPlaceholderRenderer::kept_images);
}

TEST(KittyPlaceholdersTest, ThePassthroughDoublesEveryEscape) {
  EXPECT_EQ(tmux_passthrough("\x1b_Ga=q\x1b\\"), "\x1bPtmux;\x1b\x1b_Ga=q\x1b\x1b\\\x1b\\");
  EXPECT_EQ(placeholder_first_id(0), 16U);
  EXPECT_EQ(placeholder_first_id(14) + KittyPlaceholderRenderer::kept_images - 1, 255U);
}

}  // namespace
}  // namespace tival::platform::terminal
