#include "platform/select/select.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/signals.h"
#include "platform/select/choice.h"
#include "platform/select/window_backends.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/window_module.h"

namespace tival::platform {
namespace {

std::optional<std::string> from_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A display that has no screen of its own: it cannot show the graphics screen, and
// text goes nowhere. Its keyboard has no keys; a wait for one reads standard input.
class HeadlessDisplay final : public Display, public Keyboard {
 public:
  void record_start_state() override {}
  bool can_show_graphics() override { return false; }
  void show_graphics() override {}
  void show_text(int /*columns*/, int /*rows*/) override {}
  void present_graphics(const Frame& /*frame*/, const Palette& /*palette*/) override {}
  void present_text(const TextScreen& /*screen*/) override {}
  void bell() override {}
  void restore_start_state() override {}

  std::optional<KeyStroke> take_key() override { return std::nullopt; }
  void discard_keys() override {}
  KeyStroke wait_key() override {
    unsigned char byte = 0;
    return ::read(0, &byte, 1) == 1 ? KeyStroke{byte, 0, false} : KeyStroke{};
  }
};

class HeadlessBackends final : public Backends {
 public:
  Platform& platform() override { return platform_; }

 private:
  HeadlessDisplay display_;
  posix::SignalState& signals_ = posix::process_signals();
  posix::PosixClock clock_{signals_};
  posix::PosixFileSystem files_;
  posix::PosixStreams streams_{signals_};
  posix::PosixOperatingSystem os_{signals_};
  Platform platform_{display_, display_, clock_, files_, streams_, os_};
};

class TerminalBackends final : public Backends {
 public:
  explicit TerminalBackends(std::unique_ptr<terminal::TerminalDisplay> display)
      : display_(std::move(display)) {}
  Platform& platform() override { return platform_; }

 private:
  std::unique_ptr<terminal::TerminalDisplay> display_;
  posix::SignalState& signals_ = posix::process_signals();
  posix::PosixFileSystem files_;
  posix::PosixStreams posix_streams_{signals_};
  terminal::TerminalStreams streams_{posix_streams_, *display_};
  posix::PosixOperatingSystem os_{signals_};
  Platform platform_{*display_, *display_, *display_, files_, streams_, os_};
};

// The window module beside the executable (a build) or in ../lib/tival (an install);
// loaded for a run in a window only, and kept to the end of the process.
window::WindowEntry load_window_module() {
  std::string exe(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= exe.size()) return nullptr;
  exe.resize(static_cast<std::size_t>(length));
  const std::string folder = exe.substr(0, exe.rfind('/') + 1);
  for (const std::string& path : {folder + window::window_module_name,
                                  folder + "../lib/tival/" + window::window_module_name}) {
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return reinterpret_cast<window::WindowEntry>(::dlsym(module, window::window_entry_name));
    }
  }
  return nullptr;
}

// The screensaver's run: the show drawn into the window handed over, no terminal, no
// keys; nullopt when the window cannot be drawn into.
std::unique_ptr<Backends> screensaver_backends(unsigned long given_window) {
  const window::WindowEntry entry = load_window_module();
  if (entry == nullptr) return nullptr;
  const window::WindowRequest request{
      {"x11"}, false, false, false, &posix::process_signals(), given_window};
  std::unique_ptr<window::Window> shown{entry(request)};
  if (!shown) return nullptr;
  return window::make_window_backends(std::move(shown), nullptr, true);
}

}  // namespace

std::unique_ptr<Backends> select_backends() {
  if (const auto given = screensaver_window(from_environment("XSCREENSAVER_WINDOW"))) {
    if (auto backends = screensaver_backends(*given)) return backends;
    return std::make_unique<HeadlessBackends>();
  }
  auto terminal =
      std::make_unique<terminal::TerminalDisplay>(from_environment, posix::process_signals());
  const DisplayChoice choice = choose_display({terminal->has_terminal(),
                                               from_environment("TIVAL_DISPLAY"),
                                               from_environment("DISPLAY"),
                                               from_environment("WAYLAND_DISPLAY"),
                                               from_environment("SDL_VIDEODRIVER")});
  // Asked for by name, the terminal is taken even when it cannot show the graphics
  // screen, which the show then reports.
  if (choice.kind == DisplayKind::Terminal) {
    return std::make_unique<TerminalBackends>(std::move(terminal));
  }
  if (choice.kind == DisplayKind::Window) {
    if (const window::WindowEntry entry = load_window_module()) {
      const bool from_terminal = terminal->has_terminal();
      const window::WindowRequest request{choice.video_drivers,
                                          choice.headless_if_no_driver,
                                          window::counts_as_console(0, from_terminal),
                                          !from_terminal && window::counts_as_console(1, false),
                                          &posix::process_signals()};
      if (std::unique_ptr<window::Window> shown{entry(request)}) {
        if (!from_terminal) terminal.reset();
        return window::make_window_backends(std::move(shown), std::move(terminal));
      }
    }
  }
  return std::make_unique<HeadlessBackends>();
}

int probe_terminal() { return terminal::run_probe(); }

}  // namespace tival::platform
