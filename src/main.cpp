// tival: the picture show. Takes no arguments but --help and --version.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/select.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"

namespace {

constexpr std::string_view usage =
    "Usage: tival [--help | --version]\n"
    "\n"
    "Shows the picture files tival.gr0 (top left), tival.gr1 (top right), tival.gr2\n"
    "(bottom left) and tival.gr3 (bottom right) of the current directory as a wall of\n"
    "four pictures that blink until a key is pressed; then the credits. The letter case\n"
    "of the names does not matter. Any other argument is ignored.\n"
    "\n"
    "Environment:\n"
    "  TIVAL_DISPLAY=terminal    the display to use (the terminal when there is one)\n"
    "  TIVAL_DISPLAY=window      a window (without a terminal, when a window system answers)\n"
    "  SDL_VIDEODRIVER           the window's video driver; dummy runs with no display\n"
    "  TIVAL_TERMINAL_GRAPHICS   kitty, sixel, iterm2 or blocks: the terminal's renderer\n"
    "  COLORTERM, TERM           the terminal's colours; TERM=dumb cannot show the show\n"
    "\n"
    "An error is reported on standard output and ends the show with the error's code\n"
    "as exit status. The messages, their addresses and the exit statuses: man tival.\n"
    "Making and checking picture files: tival-pic --help.\n";

constexpr std::string_view version = "tival " TIVAL_VERSION "\n";

// What --help or --version asks to print, or nullopt to run the show.
std::optional<std::string_view> answer_for(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") return usage;
    if (argument == "--version") return version;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before any backend is chosen: the display is never touched.
  if (const auto answer = answer_for(argc, argv)) {
    const bool written = std::fwrite(answer->data(), 1, answer->size(), stdout) == answer->size();
    if (written && std::fflush(stdout) == 0) return 0;
    // A full disk or a closed pipe: say so, since the answer itself is lost.
    std::fprintf(stderr, "tival: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  auto backends = tival::platform::select_backends();
  tival::platform::install(backends->platform());
  try {
    tival::services::start_up(tival::show::main_sequence, tival::show::reset_system_state);
  } catch (const tival::services::SystemExit& exit) {
    return exit.status;
  }
}
