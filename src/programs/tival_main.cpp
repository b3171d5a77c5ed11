// tival: the picture show, in the terminal or in a window. Its arguments: a folder to
// show the pictures of, --own-show, --help (-h) and --version.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "graphics/load_hint.h"
#include "platform/select/select.h"
#include "programs/interrupted_set.h"
#include "programs/own_show.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"
#include "text/quote.h"

namespace {

constexpr std::string_view usage =
    "Usage: tival [FOLDER]\n"
    "       tival --own-show\n"
    "       tival -h | --help | --version | --probe\n"
    "\n"
    "Shows the picture files tival.gr0 (top left), tival.gr1 (top right), tival.gr2\n"
    "(bottom left) and tival.gr3 (bottom right) of the folder (the current one when none\n"
    "is given) as a wall of four pictures that blink until a key is pressed; then the\n"
    "credits. The letter case of the names does not matter.\n"
    "\n"
    "  --own-show  your own show, in $XDG_DATA_HOME/tival (~/.local/share/tival), which\n"
    "              tival-pic set --own-show writes; while it holds no set, the installed\n"
    "              demo (/usr/share/tival/demo). The launcher and the screensaver run this.\n"
    "  --probe     show nothing; tell what the terminal was asked and told, the renderer,\n"
    "              colour depth and cell size chosen and why, and what would do better\n"
    "\n"
    "Environment:\n"
    "  TIVAL_DISPLAY=terminal    the display to use (the terminal when there is one)\n"
    "  TIVAL_DISPLAY=window      a window (without a terminal, when a window system answers)\n"
    "  SDL_VIDEODRIVER           the window's video driver; dummy runs with no display\n"
    "  TIVAL_TERMINAL_GRAPHICS   kitty, sixel, iterm2 or blocks: the terminal's renderer\n"
    "  COLORTERM, TERM           the terminal's colours; TERM=dumb cannot show the show\n"
    "  XSCREENSAVER_WINDOW       an X11 window to draw the show into as a screensaver: no\n"
    "                            keys, no credits, SIGTERM ends it\n"
    "\n"
    "An error is reported on standard output and ends the show with the error's code\n"
    "as exit status; a line on standard error says what to do. The messages, their\n"
    "addresses and the exit statuses: man tival.\n"
    "Making and checking picture files: tival-pic --help.\n";

constexpr std::string_view version = "tival " TIVAL_VERSION "\n";

// The exit status of a command line that cannot be followed.
constexpr int exit_status_usage = 2;

// What the command line asks for.
struct Answer {
  std::string_view text;  // --help or --version: printed on standard output
};
struct UsageError {
  std::string problem;  // printed on standard error, with where help is
};
struct Probe {};
struct RunShow {
  std::optional<std::string> folder;
  bool own_show = false;
};
using Request = std::variant<Answer, UsageError, Probe, RunShow>;

// --help and --version are answered whatever else is given; otherwise at most one folder,
// and "--" before a folder whose name starts with "-".
Request request_for(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "-h" || argument == "--help") return Answer{usage};
    if (argument == "--version") return Answer{version};
    if (argument == "--probe") return Probe{};
  }
  RunShow run;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_done && argument == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && argument == "--own-show") {
      run.own_show = true;
      continue;
    }
    if (!options_done && argument.starts_with("-")) {
      return UsageError{"unknown option " + tival::text::quoted_name(argument)};
    }
    if (run.folder) return UsageError{"one folder at most"};
    if (argument.empty()) return UsageError{"the folder's name is empty"};
    run.folder = std::string(argument);
  }
  if (run.own_show && run.folder)
    return UsageError{"--own-show names its own folder: give no other"};
  return run;
}

std::optional<std::string> from_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool write_all(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

int answer(std::string_view text) {
  if (write_all(stdout, text)) return 0;
  // A full disk or a closed pipe: say so, since the answer itself is lost.
  std::fprintf(stderr, "tival: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

int refuse(const UsageError& error) {
  write_all(stderr, "tival: " + error.problem + "\nTry 'tival --help'.\n");
  return exit_status_usage;
}

// Makes the folder current, so the show reads its picture files there; the reason when
// it cannot.
std::optional<std::string> enter_folder(const std::string& folder) {
  if (::chdir(folder.c_str()) == 0) return std::nullopt;
  const int error = errno;
  const std::string shown = tival::text::quoted_name(folder);
  if (error == ENOENT) return "there is no folder " + shown + ": give the folder of the pictures";
  if (error == ENOTDIR) return shown + " is not a folder: give the folder that holds the pictures";
  return "cannot enter the folder " + shown + ": " + std::strerror(error);
}

int run_show() {
  auto backends = tival::platform::select_backends();
  tival::platform::install(backends->platform());
  try {
    tival::services::start_up(tival::show::main_sequence, tival::show::reset_system_state);
  } catch (const tival::services::SystemExit& exit) {
    return exit.status;
  }
}

// Follows the command line as far as it goes without the show: the exit status, or
// nullopt to run the show.
std::optional<int> follow_arguments(int argc, char** argv) {
  // Answered before any backend is chosen: the display is never touched.
  const Request request = request_for(argc, argv);
  if (const auto* text = std::get_if<Answer>(&request)) return answer(text->text);
  if (const auto* error = std::get_if<UsageError>(&request)) return refuse(*error);
  if (std::holds_alternative<Probe>(request)) return tival::platform::probe_terminal();
  const auto& run = std::get<RunShow>(request);
  // A screensaver is started in no folder of the user's: it shows the own show too.
  const bool screensaver = from_environment("XSCREENSAVER_WINDOW").has_value();
  std::optional<std::string> folder = run.folder;
  if (run.own_show || (screensaver && !folder)) {
    folder = tival::programs::folder_to_show(from_environment);
  }
  if (folder) {
    if (const auto problem = enter_folder(*folder)) {
      write_all(stderr, "tival: " + *problem + "\n");
      return exit_status_usage;
    }
  }
  // The show plays whatever is there; a set left mixed by a stopped write is said first.
  if (const auto line = tival::programs::interrupted_set_line(tival::graphics::picture_folder())) {
    write_all(stderr, *line + "\n");
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> status;
  try {
    status = follow_arguments(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("tival: not enough memory to start the show\n", stderr);
    return 1;
  }
  if (status) return *status;
  return run_show();
}
