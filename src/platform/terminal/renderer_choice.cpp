#include "platform/terminal/renderer_choice.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <optional>
#include <string_view>

#include "platform/terminal/kitty_placeholders.h"
#include "platform/terminal/pixels.h"

namespace tival::platform::terminal {
namespace {

// Terminals known by their TERM to speak an image protocol, for one that answers no
// question.
struct KnownTerminal {
  std::string_view term;
  Renderer renderer;
};
constexpr std::array<KnownTerminal, 6> known_terminals{{{"xterm-kitty", Renderer::Kitty},
                                                        {"xterm-ghostty", Renderer::Kitty},
                                                        {"mlterm", Renderer::Sixel},
                                                        {"foot", Renderer::Sixel},
                                                        {"foot-extra", Renderer::Sixel},
                                                        {"contour", Renderer::Sixel}}};

std::optional<Renderer> forced_renderer(const Environment& environment) {
  const std::string forced = environment("TIVAL_TERMINAL_GRAPHICS").value_or("");
  if (forced == "blocks") return Renderer::Blocks;
  if (forced == "kitty") return Renderer::Kitty;
  if (forced == "sixel") return Renderer::Sixel;
  if (forced == "iterm2") return Renderer::Iterm2;
  return std::nullopt;
}

bool names_iterm2(const Environment& environment) {
  return environment("TERM_PROGRAM").value_or("") == "iTerm.app" ||
         environment("LC_TERMINAL").value_or("") == "iTerm2";
}

}  // namespace

bool inside_tmux(const Environment& environment) {
  return environment("TMUX").has_value() || environment("TERM").value_or("").starts_with("tmux");
}

bool inside_multiplexer(const Environment& environment) {
  const std::string term = environment("TERM").value_or("");
  return environment("TMUX").has_value() || environment("STY").has_value() ||
         term.starts_with("screen") || term.starts_with("tmux");
}

std::string terminal_questions(const Environment& environment, bool cell_pixels_known) {
  const std::optional<Renderer> forced = forced_renderer(environment);
  if (forced == Renderer::Blocks) return {};
  const bool tmux = !forced && inside_tmux(environment);
  if (!forced && !tmux && inside_multiplexer(environment)) return {};
  if (environment("TERM").value_or("").starts_with("linux")) return {};
  std::string questions;
  if (tmux) {
    questions += tmux_passthrough(std::string(kitty_placeholder_query) + std::string(mode_query));
  } else if (!forced) {
    questions += kitty_graphics_query;
  }
  if (!cell_pixels_known) questions += std::string(cell_size_query) + std::string(text_area_query);
  questions += device_attributes_query;
  return questions;
}

RendererChoice renderer_choice(const Environment& environment, const TerminalAnswers& answers,
                               bool cell_pixels_known) {
  if (const auto forced = forced_renderer(environment)) {
    return {*forced, "TIVAL_TERMINAL_GRAPHICS asks for it"};
  }
  if (inside_tmux(environment)) {
    if (answers.kitty_graphics && cell_pixels_known) {
      return {Renderer::KittyPlaceholders,
              "tmux's terminal answered, through tmux's passthrough, that it shows kitty "
              "images by Unicode placeholders"};
    }
    if (answers.kitty_graphics) {
      return {Renderer::Blocks,
              "tmux's terminal shows kitty placeholders, but the cell size in pixels is unknown"};
    }
    if (answers.mode_reported) {
      return {Renderer::Blocks,
              "tmux's terminal answered through tmux's passthrough, but has no kitty images "
              "with Unicode placeholders"};
    }
    return {Renderer::Blocks,
            "inside tmux no answer came through tmux's passthrough: it is off, or tmux's "
            "terminal has no kitty images with Unicode placeholders"};
  }
  if (inside_multiplexer(environment)) {
    return {Renderer::Blocks, "screen passes no images on to its terminal"};
  }
  if (!cell_pixels_known) {
    return {Renderer::Blocks, "the cell size in pixels is unknown, so no image could be exact"};
  }
  if (answers.kitty_graphics) return {Renderer::Kitty, "the terminal answered the kitty query"};
  if (answers.sixel) return {Renderer::Sixel, "the device attributes list sixel graphics"};
  if (names_iterm2(environment)) {
    return {Renderer::Iterm2, "TERM_PROGRAM or LC_TERMINAL names iTerm2"};
  }
  if (answers.device_attributes) {
    return {Renderer::Blocks, "the terminal answered but named no image protocol"};
  }
  const std::string term = environment("TERM").value_or("");
  for (const KnownTerminal& known : known_terminals) {
    if (term == known.term) {
      return {known.renderer, "the terminal answered nothing, and its TERM is known to have it"};
    }
  }
  return {Renderer::Blocks, "the terminal answered nothing, and its TERM names no image protocol"};
}

Renderer choose_renderer(const Environment& environment, const TerminalAnswers& answers,
                         bool cell_pixels_known) {
  return renderer_choice(environment, answers, cell_pixels_known).renderer;
}

std::string_view renderer_name(Renderer renderer) {
  switch (renderer) {
    case Renderer::Blocks: return "half blocks";
    case Renderer::Kitty: return "kitty graphics";
    case Renderer::Sixel: return "sixel";
    case Renderer::Iterm2: return "iTerm2 images";
    case Renderer::KittyPlaceholders: return "kitty images by Unicode placeholders, through tmux";
  }
  return "";
}

bool locale_speaks_utf8(const Environment& environment) {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = std::string_view(::nl_langinfo(CODESET)) == "UTF-8";
  } else {
    // A locale the library lacks: its name, as the first of the variables that is set.
    std::string name;
    for (const std::string_view variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      name = environment(variable).value_or("");
      if (!name.empty()) break;
    }
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
      return static_cast<char>(std::tolower(c));
    });
    utf8 = name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

std::unique_ptr<PictureRenderer> make_renderer(Renderer renderer, BlockGlyphs glyphs) {
  if (renderer == Renderer::Blocks) return std::make_unique<HalfBlockRenderer>(glyphs);
  if (renderer == Renderer::KittyPlaceholders) {
    return std::make_unique<KittyPlaceholderRenderer>(placeholder_first_id(::getpid()));
  }
  return std::make_unique<PixelRenderer>(renderer);
}

}  // namespace tival::platform::terminal
