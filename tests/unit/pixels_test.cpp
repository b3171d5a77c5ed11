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

struct Setting {
  const char* forced = nullptr;  // TIVAL_TERMINAL_GRAPHICS
  const char* term = "xterm-256color";
  bool tmux = false;
  const char* term_program = nullptr;
};

Environment environment_of(const Setting& setting) {
  return [setting](std::string_view name) -> std::optional<std::string> {
    if (name == "TIVAL_TERMINAL_GRAPHICS" && setting.forced) return std::string(setting.forced);
    if (name == "TERM") return std::string(setting.term);
    if (name == "TMUX" && setting.tmux) return std::string("/tmp/tmux-0/default,1,0");
    if (name == "TERM_PROGRAM" && setting.term_program) return std::string(setting.term_program);
    return std::nullopt;
  };
}

TEST(RendererChoiceTest, ForcedOrFromTheAnswersOrFromTerm) {
  TerminalAnswers nothing;
  TerminalAnswers plain;
  plain.device_attributes = true;
  TerminalAnswers sixel = plain;
  sixel.sixel = true;
  TerminalAnswers kitty = plain;
  kitty.kitty_graphics = true;
  struct Case {
    const char* name = nullptr;
    Setting setting;
    TerminalAnswers answers;
    bool cell_pixels_known = true;
    Renderer expected = Renderer::Blocks;
  };
  const Case cases[] = {
      {"forced kitty", {"kitty"}, nothing, false, Renderer::Kitty},
      {"forced sixel in tmux", {"sixel", "tmux-256color", true}, nothing, true, Renderer::Sixel},
      {"forced iterm2", {"iterm2"}, plain, true, Renderer::Iterm2},
      {"forced blocks over kitty", {"blocks"}, kitty, true, Renderer::Blocks},
      {"kitty answers", {}, kitty, true, Renderer::Kitty},
      {"sixel in the attributes", {}, sixel, true, Renderer::Sixel},
      {"kitty before sixel",
       {},
       [&] {
         auto a = kitty;
         a.sixel = true;
         return a;
       }(),
       true,
       Renderer::Kitty},
      {"plain attributes", {}, plain, true, Renderer::Blocks},
      {"tmux keeps blocks", {nullptr, "tmux-256color", true}, sixel, true, Renderer::Blocks},
      {"screen keeps blocks", {nullptr, "screen.xterm-256color"}, kitty, true, Renderer::Blocks},
      {"no cell size", {}, kitty, false, Renderer::Blocks},
      {"iTerm2 by name",
       {nullptr, "xterm-256color", false, "iTerm.app"},
       plain,
       true,
       Renderer::Iterm2},
      {"silent kitty by TERM", {nullptr, "xterm-kitty"}, nothing, true, Renderer::Kitty},
      {"silent mlterm by TERM", {nullptr, "mlterm"}, nothing, true, Renderer::Sixel},
      {"mlterm that answered plainly", {nullptr, "mlterm"}, plain, true, Renderer::Blocks},
      {"silent xterm", {}, nothing, true, Renderer::Blocks},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_renderer(environment_of(c.setting), c.answers, c.cell_pixels_known),
              c.expected)
        << c.name;
  }
}

TEST(RendererChoiceTest, TheQuestionsEndWithTheDeviceAttributes) {
  const std::string kitty(kitty_graphics_query);
  const std::string cell(cell_size_query);
  const std::string attributes(device_attributes_query);
  struct Case {
    const char* name = nullptr;
    Setting setting;
    bool cell_pixels_known = true;
    std::string expected;
  };
  const Case cases[] = {
      {"cell size known", {}, true, kitty + attributes},
      {"cell size unknown", {}, false, kitty + cell + attributes},
      {"forced sixel needs no kitty query", {"sixel"}, false, cell + attributes},
      {"forced blocks asks nothing", {"blocks"}, false, ""},
      {"tmux asks nothing", {nullptr, "tmux-256color", true}, false, ""},
      {"forced kitty in tmux asks the cell size",
       {"kitty", "tmux", true},
       false,
       cell + attributes},
      {"the Linux console asks nothing", {nullptr, "linux"}, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_questions(environment_of(c.setting), c.cell_pixels_known), c.expected)
        << c.name;
  }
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
