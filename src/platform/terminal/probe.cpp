#include "platform/terminal/probe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/posix/signals.h"
#include "platform/terminal/terminal_display.h"
#include "text/quote.h"

namespace tival::platform::terminal {
namespace {

constexpr char escape = 0x1B;

// The variables the choice reads, in the order shown.
constexpr std::string_view shown_variables[] = {"TERM",
                                                "COLORTERM",
                                                "TMUX",
                                                "STY",
                                                "TERM_PROGRAM",
                                                "LC_TERMINAL",
                                                "TIVAL_TERMINAL_GRAPHICS",
                                                "TIVAL_DISPLAY",
                                                "LC_ALL",
                                                "LC_CTYPE",
                                                "LANG"};

// The questions one by one: each starts at an escape that does not end a string.
std::vector<std::string_view> questions_of(std::string_view questions) {
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= questions.size(); ++i) {
    const bool starts = i < questions.size() && questions[i] == escape &&
                        (i + 1 >= questions.size() || questions[i + 1] != '\\');
    if (i == questions.size() || starts) {
      pieces.push_back(questions.substr(begin, i - begin));
      begin = i;
    }
  }
  return pieces;
}

// What the terminal sent, as lines: each answer, and the keys typed between them.
std::vector<std::string> answers_of(std::string_view heard) {
  std::vector<std::string> lines;
  TerminalAnswers scratch;
  std::string typed;
  const auto flush_typed = [&] {
    if (!typed.empty()) lines.push_back("typed meanwhile: " + text::quoted_name(typed));
    typed.clear();
  };
  std::size_t at = 0;
  while (at < heard.size()) {
    const ReplyParse reply = parse_reply(heard.substr(at), scratch);
    if (reply.status == ReplyStatus::Complete) {
      flush_typed();
      lines.push_back(text::quoted_name(heard.substr(at, reply.length)));
      at += reply.length;
    } else if (reply.status == ReplyStatus::Incomplete) {
      flush_typed();
      lines.push_back("cut short: " + text::quoted_name(heard.substr(at)));
      break;
    } else {
      typed += heard[at];
      ++at;
    }
  }
  flush_typed();
  return lines;
}

std::string cells(const TerminalSize& size) {
  return std::to_string(size.columns) + " x " + std::to_string(size.rows) + " cells";
}

std::string pixels(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height) + " px";
}

std::string cell_size_line(const TerminalProbe& probe) {
  const TerminalSize& size = probe.size;
  if (size.cell_width_px <= 0) return "unknown: each cell taken as twice as tall as wide";
  const std::string told = pixels(size.cell_width_px, size.cell_height_px);
  if (probe.window.cell_width_px > 0) return told + ", from the window size in pixels";
  if (probe.answers.cell_width_px > 0) return told + ", from the terminal's answer to CSI 16 t";
  return told + ", from the text area the terminal told (CSI 14 t) over " + cells(size);
}

std::string depth_line(const TerminalProbe& probe, const Environment& environment) {
  const DepthChoice from_environment = colour_depth_choice(environment);
  std::string line(colour_depth_name(probe.depth));
  if (probe.depth == from_environment.depth) {
    line += ": ";
    line += from_environment.reason;
  } else if (probe.answers.direct_colour) {
    line += ": the terminal kept a colour given as red, green and blue";
  }
  if (probe.depth == ColourDepth::Colours16 && probe.answers.palette_settable) {
    line += "; its 16 colours are set to the screen's for the show and put back after";
  }
  return line;
}

// What would give a better picture here; none when it is exact.
std::vector<std::string> better(const TerminalProbe& probe, const Environment& environment) {
  std::vector<std::string> hints;
  if (!probe.has_terminal) {
    hints.emplace_back("run it in a terminal: without one the show takes a window");
    return hints;
  }
  if (probe.dumb) {
    hints.emplace_back("set TERM to the terminal's name: TERM=dumb cannot show the show");
    return hints;
  }
  const bool forced = environment("TIVAL_TERMINAL_GRAPHICS").has_value();
  if (forced) hints.emplace_back("unset TIVAL_TERMINAL_GRAPHICS to let the show choose");
  if (probe.renderer != Renderer::Blocks) return hints;
  if (inside_tmux(environment) && probe.answers.mode_reported) {
    // The passthrough is on: tmux's terminal answered through it.
    hints.emplace_back(
        "tmux's terminal shows no kitty images by Unicode placeholders: one that does (kitty "
        "0.28 or later) shows the picture exact inside tmux");
  } else if (inside_tmux(environment)) {
    hints.emplace_back(
        "inside tmux, `set -g allow-passthrough on` (in ~/.tmux.conf, or `tmux set -p "
        "allow-passthrough on` for this pane) lets the show ask tmux's terminal; one with "
        "kitty images and Unicode placeholders (kitty 0.28 or later) then shows the picture "
        "exact");
  } else if (environment("STY") || environment("TERM").value_or("").starts_with("screen")) {
    hints.emplace_back(
        "GNU screen passes no images: run the show outside screen for an exact picture "
        "where the terminal has images");
  } else if (probe.size.cell_width_px <= 0) {
    hints.emplace_back(
        "a terminal that tells its size in pixels gets an exact image where it has an image "
        "protocol (kitty graphics or sixel)");
  } else if (!forced) {
    hints.emplace_back(
        "a terminal with kitty graphics or sixel shows the picture exact (kitty, foot, "
        "WezTerm, Konsole, mlterm)");
  }
  if (probe.depth != ColourDepth::TrueColour) {
    hints.emplace_back(
        "COLORTERM=truecolor, where the terminal shows colours given as red, green and blue, "
        "gives half blocks their exact colours");
  }
  if (probe.glyphs == BlockGlyphs::Blanks) {
    hints.emplace_back(
        "a UTF-8 locale (LANG=C.UTF-8, where the terminal reads UTF-8) gives half blocks, "
        "two pixels a cell, in place of one");
  }
  return hints;
}

}  // namespace

std::string probe_report(const TerminalProbe& probe, const Environment& environment) {
  std::string out = "tival --probe: what the show asks this terminal, and what it chooses.\n";
  out += "\nThe environment:\n";
  for (const std::string_view name : shown_variables) {
    const auto value = environment(name);
    out += "  " + std::string(name);
    out += value ? "=" + text::quoted_name(*value) : std::string(" is not set");
    out += '\n';
  }
  out += "  the locale's character set ";
  out += probe.glyphs == BlockGlyphs::HalfBlocks ? "is UTF-8\n" : "is not UTF-8\n";
  if (!probe.has_terminal) {
    out += "\nThere is no controlling terminal: nothing was asked.\n";
  } else {
    out += "\nAsked:\n";
    const auto questions = questions_of(probe.questions);
    if (questions.empty()) out += "  nothing\n";
    for (const std::string_view question : questions) {
      out += "  " + text::quoted_name(question) + '\n';
    }
    out += "Told:\n";
    const auto answers = answers_of(probe.heard);
    if (answers.empty()) out += "  nothing\n";
    for (const std::string& answer : answers) out += "  " + answer + '\n';
    out += "The window size: " + cells(probe.window);
    out += probe.window.cell_width_px > 0
               ? ", cells of " + pixels(probe.window.cell_width_px, probe.window.cell_height_px)
               : std::string(", no size in pixels");
    out += '\n';
    const RendererChoice choice =
        renderer_choice(environment, probe.answers, probe.size.cell_width_px > 0);
    out += "\nRenderer: " + std::string(renderer_name(probe.renderer));
    if (probe.dumb) {
      out += ": TERM=dumb cannot show the show\n";
    } else {
      out += ": " + std::string(choice.reason) + '\n';
    }
    if (probe.renderer == Renderer::Blocks) {
      out += probe.glyphs == BlockGlyphs::HalfBlocks
                 ? "Cells: half blocks, two pixels a cell\n"
                 : "Cells: blanks on their colour, one pixel a cell: the locale is not UTF-8\n";
    }
    out += "Colour depth: " + depth_line(probe, environment) + '\n';
    out += "Cell size: " + cell_size_line(probe) + '\n';
  }
  const auto hints = better(probe, environment);
  if (hints.empty()) {
    out += "\nA better picture here: none needed, the picture is exact.\n";
  } else {
    out += "\nA better picture here:\n";
    for (const std::string& hint : hints) out += "  - " + hint + '\n';
  }
  return out;
}

int run_probe() {
  const Environment environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  // A request to end while the terminal is raw puts it back first.
  posix::install_signal_handlers();
  TerminalDisplay display(environment, posix::process_signals());
  const std::string report = probe_report(display.probe(), environment);
  if (std::fwrite(report.data(), 1, report.size(), stdout) == report.size() &&
      std::fflush(stdout) == 0) {
    return 0;
  }
  std::fprintf(stderr, "tival: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace tival::platform::terminal
