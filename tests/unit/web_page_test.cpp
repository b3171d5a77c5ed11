#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "graphics/palette.h"
#include "platform/web/page_render.h"

namespace tival::platform::web {
namespace {

using graphics::standard_palette;

TEST(WebFrame, EveryPixelTakesItsPaletteColour) {
  Frame frame{};
  // Distinct indices along the first row and down the last column, so swapped channels,
  // rows or a skipped pixel show.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 7) % 16);
  std::vector<std::uint8_t> rgba(frame_rgba_bytes, 1);
  frame_to_rgba(frame, standard_palette, rgba);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const Rgb want = standard_palette[frame[i]];
    ASSERT_EQ(rgba[i * 4], want.red) << "pixel " << i;
    ASSERT_EQ(rgba[i * 4 + 1], want.green) << "pixel " << i;
    ASSERT_EQ(rgba[i * 4 + 2], want.blue) << "pixel " << i;
    ASSERT_EQ(rgba[i * 4 + 3], 255) << "pixel " << i;
  }
  // Brown and dark grey, the two colours a naive formula gets wrong.
  EXPECT_EQ(css_colour(standard_palette[6]), "#aa5500");
  EXPECT_EQ(css_colour(standard_palette[8]), "#555555");
}

TEST(WebText, RunsOfOneAttributeWithTheirColoursAndGlyphs) {
  struct Case {
    const char* name;
    std::array<TextCell, 6> cells;  // 3 columns, 2 rows
    std::optional<CursorCell> cursor;
    const char* html;
  };
  const TextCell blank{};
  const std::vector<Case> cases{
      {"blank screen",
       {blank, blank, blank, blank, blank, blank},
       std::nullopt,
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"},
      {"yellow and light cyan runs, escaped characters",
       {TextCell{'<', 0x0E}, TextCell{'&', 0x0E}, TextCell{'>', 0x0B}, blank, blank, blank},
       std::nullopt,
       "<div class=\"row\"><span style=\"color:#ffff55;background:#000000\">&lt;&amp;</span>"
       "<span style=\"color:#55ffff;background:#000000\">&gt;</span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"},
      {"code page 437 glyphs, background bits and the blink bit",
       {TextCell{129, 0x9E}, TextCell{1, 0x17}, TextCell{0, 0x07}, blank, blank, blank},
       std::nullopt,
       "<div class=\"row\"><span class=\"blink\" style=\"color:#ffff55;background:#0000aa\">"
       "\xC3\xBC</span><span style=\"color:#aaaaaa;background:#0000aa\">\xE2\x98\xBA</span>"
       "<span style=\"color:#aaaaaa;background:#000000\"> </span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"},
      {"the cursor cell on its own",
       {TextCell{'a', 0x0B}, TextCell{'b', 0x0B}, blank, blank, blank, blank},
       CursorCell{2, 2},
       "<div class=\"row\"><span style=\"color:#55ffff;background:#000000\">ab</span>"
       "<span style=\"color:#aaaaaa;background:#000000\"> </span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\"> </span>"
       "<span class=\"cursor\" style=\"color:#aaaaaa;background:#000000\"> </span>"
       "<span style=\"color:#aaaaaa;background:#000000\"> </span></div>"},
  };
  for (const Case& c : cases) {
    const TextScreen screen{3, 2, c.cells, 1, 1, &standard_palette};
    EXPECT_EQ(text_screen_html(screen, standard_palette, c.cursor), c.html) << c.name;
  }
}

TEST(WebText, TooFewCellsDrawNothing) {
  const std::array<TextCell, 5> cells{};
  const TextScreen screen{3, 2, cells, 1, 1, &standard_palette};
  EXPECT_EQ(text_screen_html(screen, standard_palette, std::nullopt), "");
}

TEST(WebOutput, LinesFollowCarriageReturnAndLineFeed) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    const char* text;
  };
  const std::vector<Case> cases{
      {"a report, one byte a write",
       {"\r", "\n", "File not found in module TIVAL    at address 0001:0002", "\r", "\n"},
       "\nFile not found in module TIVAL    at address 0001:0002\n"},
      {"carriage return writes over the line", {"abc\r", "X"}, "Xbc"},
      {"the prompt after the report", {"\r\nE\r\n", "\r\nHit any key\r\n"}, "\nE\n\nHit any key\n"},
      {"code page 437 bytes", {"\x81\xDB"}, "\xC3\xBC\xE2\x96\x88"},
  };
  for (const Case& c : cases) {
    OutputLines lines;
    for (const auto& w : c.writes) lines.write(w);
    EXPECT_EQ(lines.text(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace tival::platform::web
