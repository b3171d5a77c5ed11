#include "platform/terminal/pixels.h"

#include <gtest/gtest.h>

#include <set>

#include "graphics/palette.h"

namespace tival::platform::terminal {
namespace {

Frame striped() {
  Frame frame{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      frame[y * 320 + x] = static_cast<std::uint8_t>((x / 20 + y / 25) % 16);
  }
  return frame;
}

TEST(PixelsTest, ScalingKeepsEveryColourExact) {
  const auto rgba = scale_frame(striped(), graphics::standard_palette, 640, 480);
  ASSERT_EQ(rgba.size(), 640U * 480U * 4U);
  std::set<std::array<std::uint8_t, 3>> colours;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    colours.insert({rgba[i], rgba[i + 1], rgba[i + 2]});
  EXPECT_EQ(colours.size(), 16U) << "no colour blended from two";
  // Screen pixel (x, y) covers device pixels 2x to 2x + 1 across.
  const auto at = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y * 640 + x) * 4;
    return std::array{rgba[i], rgba[i + 1], rgba[i + 2]};
  };
  EXPECT_EQ(at(38, 0), at(39, 0));
  EXPECT_NE(at(39, 0), at(40, 0));
}

TEST(PixelsTest, TheRendererIsForcedOrChosen) {
  const auto env = [](const std::optional<std::string>& forced, bool tmux) {
    return [=](std::string_view name) -> std::optional<std::string> {
      if (name == "TIVAL_TERMINAL_GRAPHICS") return forced;
      if (name == "TMUX" && tmux) return std::string("x");
      return std::nullopt;
    };
  };
  EXPECT_EQ(choose_renderer(env("kitty", false), false), Renderer::Kitty);
  EXPECT_EQ(choose_renderer(env("sixel", true), true), Renderer::Sixel);
  EXPECT_EQ(choose_renderer(env("iterm2", false), true), Renderer::Iterm2);
  EXPECT_EQ(choose_renderer(env("blocks", false), true), Renderer::Blocks);
  EXPECT_EQ(choose_renderer(env(std::nullopt, true), true), Renderer::Blocks) << "not inside tmux";
  EXPECT_EQ(choose_renderer(env(std::nullopt, false), false), Renderer::Blocks) << "no cell size";
}

TEST(PixelsTest, EachProtocolIsEncodedAtThePicturesPlace) {
  struct Case {
    Renderer renderer;
    std::string_view begins;
  };
  const Case cases[] = {
      {Renderer::Kitty, "\x1b_G"}, {Renderer::Sixel, "\x1bP"}, {Renderer::Iterm2, "\x1b]1337;"}};
  for (const auto& c : cases) {
    PixelEncoder encoder(c.renderer);
    const std::string out = encoder.encode(striped(),
                                           graphics::standard_palette,
                                           BlockLayout{8, 0, 64, 24},
                                           TerminalSize{80, 24, 10, 20});
    EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0U);
    EXPECT_NE(out.find(c.begins), std::string::npos) << static_cast<int>(c.renderer);
    EXPECT_NE(out.find("\x1b[1;"), std::string::npos) << "placed on the picture's first row";
  }
}

}  // namespace
}  // namespace tival::platform::terminal
