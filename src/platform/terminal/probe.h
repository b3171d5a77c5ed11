// tival --probe: what the start-up asks the terminal, what it is told, and what it
// chooses from that, with the reasons and what would give a better picture.
#pragma once

#include <string>

#include "platform/terminal/colour_depth.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_renderer.h"
#include "platform/terminal/renderer_choice.h"
#include "platform/terminal/terminal_replies.h"

namespace tival::platform::terminal {

// One asking of the terminal, as the start-up does it.
struct TerminalProbe {
  bool has_terminal = false;        // a controlling terminal was opened
  bool dumb = false;                // TERM is unset, empty or dumb
  TerminalSize window{0, 0, 0, 0};  // as the window size gave it
  TerminalSize size{0, 0, 0, 0};    // with the cell size the answers gave
  std::string questions;            // every question, as written
  std::string heard;                // every byte the terminal sent meanwhile
  TerminalAnswers answers;
  Renderer renderer = Renderer::Blocks;
  ColourDepth depth = ColourDepth::Colours16;
  BlockGlyphs glyphs = BlockGlyphs::HalfBlocks;
};

// The report, in lines of plain text: names and answers from outside are quoted.
std::string probe_report(const TerminalProbe& probe, const Environment& environment);

// Asks the controlling terminal, leaves it as it was and prints the report on standard
// output: 0, or 1 when standard output did not take it.
int run_probe();

}  // namespace tival::platform::terminal
