#include "platform/terminal/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/environment.h"

namespace tival::platform::terminal {
namespace {

using testing::environment_of;

// A probe of a terminal that told what the heard bytes say.
TerminalProbe probe_of(std::string questions, const std::string& heard, TerminalSize window) {
  TerminalProbe probe;
  probe.has_terminal = true;
  probe.window = window;
  probe.size = window;
  probe.questions = std::move(questions);
  probe.heard = heard;
  for (std::size_t at = 0; at < heard.size();) {
    const ReplyParse reply = parse_reply(std::string_view(heard).substr(at), probe.answers);
    at += reply.status == ReplyStatus::Complete ? reply.length : 1;
  }
  if (window.cell_width_px == 0 && probe.answers.cell_width_px > 0) {
    probe.size.cell_width_px = probe.answers.cell_width_px;
    probe.size.cell_height_px = probe.answers.cell_height_px;
  }
  return probe;
}

TEST(ProbeTest, TheReportTellsEachQuestionAnswerChoiceAndReason) {
  struct Case {
    const char* name = nullptr;
    std::map<std::string, std::string> environment;
    TerminalProbe probe;
    Renderer renderer;
    ColourDepth depth;
    std::vector<std::string> lines;  // each found in the report
  };
  const std::string questions = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c";
  const Case cases[] = {
      {"kitty",
       {{"TERM", "xterm-kitty"}},
       probe_of(questions, "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", {100, 30, 10, 20}),
       Renderer::Kitty,
       ColourDepth::TrueColour,
       {"  TERM=xterm-kitty\n",
        "  COLORTERM is not set\n",
        "Asked:\n  \\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\\033\\\\\n  \\033[16t\n  \\033[c\n",
        "Told:\n  \\033_Gi=31;OK\\033\\\\\n  \\033[?62;22c\n",
        "The window size: 100 x 30 cells, cells of 10 x 20 px\n",
        "Renderer: kitty graphics: the terminal answered the kitty query\n",
        "Colour depth: true colour: its TERM is known to have it\n",
        "Cell size: 10 x 20 px, from the window size in pixels\n",
        "A better picture here: none needed, the picture is exact.\n"}},
      {"a silent xterm without pixels, keys typed",
       {{"TERM", "xterm"}},
       probe_of(questions, "ab", {80, 24, 0, 0}),
       Renderer::Blocks,
       ColourDepth::Colours16,
       {"Told:\n  typed meanwhile: ab\n",
        "The window size: 80 x 24 cells, no size in pixels\n",
        "Renderer: half blocks: the cell size in pixels is unknown",
        "Colour depth: 16 colours: neither COLORTERM nor TERM tells more\n",
        "Cell size: unknown",
        "  - a terminal that tells its size in pixels",
        "  - COLORTERM=truecolor"}},
      {"the cell size answered",
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
       probe_of(questions, "\x1b[6;17;8t\x1b[?62;22c", {80, 24, 0, 0}),
       Renderer::Blocks,
       ColourDepth::TrueColour,
       {"Cell size: 8 x 17 px, from the terminal's answer to CSI 16 t\n",
        "Colour depth: true colour: COLORTERM says so\n",
        "Renderer: half blocks: the terminal answered but named no image protocol\n"}},
      {"an answer holding control bytes is shown quoted, and one cut short",
       {{"TERM", "xterm"}, {"LANG", "x\x1b[2Jy"}},
       probe_of(questions, "\x1b]11;rgb:0/0/0\x07\n\x1b]4;1;rgb:", {80, 24, 8, 16}),
       Renderer::Blocks,
       ColourDepth::Colours16,
       {"  LANG=x\\033[2Jy\n",
        "  \\033]11;rgb:0/0/0\\a\n",
        "  typed meanwhile: \\n\n",
        "  cut short: \\033]4;1;rgb:\n"}},
  };
  for (const Case& c : cases) {
    TerminalProbe probe = c.probe;
    probe.renderer = c.renderer;
    probe.depth = c.depth;
    const std::string report = probe_report(probe, environment_of(c.environment));
    for (const std::string& line : c.lines) {
      EXPECT_NE(report.find(line), std::string::npos) << c.name << ": " << line << "\n" << report;
    }
    EXPECT_TRUE(std::none_of(report.begin(),
                             report.end(),
                             [](char b) {
                               const auto u = static_cast<unsigned char>(b);
                               return (u < 0x20 && b != '\n') || u == 0x7f;
                             }))
        << c.name << ": no control byte but the line ends";
  }
}

TEST(ProbeTest, EachPlaceWithABetterPictureSaysHow) {
  struct Case {
    const char* name = nullptr;
    std::map<std::string, std::string> environment;
    BlockGlyphs glyphs;
    std::string hint;
    std::string heard = "\x1b[?62c";
  };
  const Case cases[] = {
      {"screen", {{"TERM", "screen"}, {"STY", "1.pts"}}, BlockGlyphs::HalfBlocks, "GNU screen"},
      {"tmux whose terminal answered through the passthrough",
       {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}},
       BlockGlyphs::HalfBlocks,
       "tmux's terminal shows no kitty images by Unicode placeholders",
       "\x1b[?62c\x1b[?2026;2$y"},
      {"tmux",
       {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}},
       BlockGlyphs::HalfBlocks,
       "inside tmux, `set -g allow-passthrough on`"},
      {"forced",
       {{"TERM", "xterm"}, {"TIVAL_TERMINAL_GRAPHICS", "blocks"}},
       BlockGlyphs::HalfBlocks,
       "unset TIVAL_TERMINAL_GRAPHICS"},
      {"not UTF-8", {{"TERM", "xterm"}, {"LANG", "C"}}, BlockGlyphs::Blanks, "a UTF-8 locale"},
  };
  for (const Case& c : cases) {
    TerminalProbe probe = probe_of("\x1b[c", c.heard, {80, 24, 8, 16});
    probe.glyphs = c.glyphs;
    const std::string report = probe_report(probe, environment_of(c.environment));
    EXPECT_NE(report.find("  - " + c.hint), std::string::npos) << c.name << "\n" << report;
  }
  TerminalProbe none;
  EXPECT_NE(probe_report(none, environment_of({})).find("There is no controlling terminal"),
            std::string::npos);
}

}  // namespace
}  // namespace tival::platform::terminal
