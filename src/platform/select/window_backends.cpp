#include "platform/select/window_backends.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/select/split_display.h"

namespace tival::platform::window {
namespace {

class WindowStreams final : public StandardStreams {
 public:
  // A screensaver's run reads no standard input (its keys are the screensaver's) and
  // waits at no prompt: its output counts as redirected.
  WindowStreams(bool from_terminal, bool screensaver)
      : input_is_console_(screensaver || counts_as_console(0, from_terminal)),
        output_is_console_(!screensaver && counts_as_console(1, from_terminal)) {}
  bool input_is_console() override { return input_is_console_; }
  bool output_is_console() override { return output_is_console_; }
  InputByte read_input_byte() override { return streams_.read_input_byte(); }
  void write_output(std::string_view bytes) override {
    streams_.write_output(bytes);
    if (shown_on_ != nullptr) shown_on_->show_console_output(bytes);
  }
  std::string output_failure() override { return streams_.output_failure(); }
  void show_error_line(std::string_view line) override {
    if (shown_on_ != nullptr) shown_on_->show_console_words(line);
  }
  // Where standard output also shows: the window, when output is the console but no
  // terminal shows it (the null device, a socket).
  void show_on(Window* window) { shown_on_ = window; }

 private:
  posix::PosixStreams streams_{posix::process_signals()};
  Window* shown_on_ = nullptr;
  bool input_is_console_;
  bool output_is_console_;
};

// The operating system, where closing the window is a request to end as well.
class WindowOperatingSystem final : public OperatingSystem {
 public:
  explicit WindowOperatingSystem(const Window& window) : window_(window) {}
  OsVersion version() override { return os_.version(); }
  std::size_t stack_limit_bytes() override { return os_.stack_limit_bytes(); }
  bool break_checking() override { return os_.break_checking(); }
  void set_break_checking(bool on) override { os_.set_break_checking(on); }
  bool termination_requested() override { return window_.closed() || os_.termination_requested(); }
  // A signal's request tells its signal; a closed window is an ordinary end.
  int termination_signal() override {
    return os_.termination_requested() ? os_.termination_signal() : 0;
  }
  void ending_with(int status) override { os_.ending_with(status); }

 private:
  posix::PosixOperatingSystem os_{posix::process_signals()};
  const Window& window_;
};

class WindowBackends final : public Backends {
 public:
  WindowBackends(std::unique_ptr<Window> window,
                 std::unique_ptr<terminal::TerminalDisplay> terminal, bool screensaver)
      : window_(std::move(window)),
        terminal_(std::move(terminal)),
        streams_(terminal_ != nullptr, screensaver) {
    if (!terminal_ && streams_.output_is_console()) streams_.show_on(window_.get());
  }
  WindowBackends(const WindowBackends&) = delete;
  WindowBackends& operator=(const WindowBackends&) = delete;
  // SDL's video is left running: the process ends right after, and the window system
  // frees the window with the connection. Stopping it would first put Xlib's default
  // error handler back and then read the answer to SDL's last wakeup message, a
  // BadWindow for the window just destroyed, which ends the process with status 1.
  ~WindowBackends() override {
    // Told once the terminal is restored, like a report's line.
    if (window_->destroyed()) {
      streams_.write_error_line(
          "tival: another program destroyed the show's window, so the show ended; "
          "start tival again to see it.");
    }
  }
  Platform& platform() override { return platform_; }

 private:
  Display& display() { return split_ ? static_cast<Display&>(*split_) : *window_; }
  Keyboard& keyboard() { return split_ ? static_cast<Keyboard&>(*split_) : *window_; }
  Clock& clock() { return split_ ? static_cast<Clock&>(*split_) : *window_; }

  std::unique_ptr<Window> window_;
  std::unique_ptr<terminal::TerminalDisplay> terminal_;
  WindowStreams streams_;
  WindowOperatingSystem os_{*window_};
  // With a terminal, the graphics in the window and the text in the terminal.
  std::optional<SplitDisplay> split_ =
      terminal_
          ? std::optional<SplitDisplay>(std::in_place, DisplayParts{*window_, *window_, *window_},
                                        DisplayParts{*terminal_, *terminal_, *terminal_}, os_)
          : std::nullopt;
  posix::PosixFileSystem files_;
  Platform platform_{display(), keyboard(), clock(), files_, streams_, os_};
};

}  // namespace

bool counts_as_console(int fd, bool from_terminal) {
  if (from_terminal) return ::isatty(fd) == 1;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return true;
  return !S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode);
}

std::unique_ptr<Backends> make_window_backends(std::unique_ptr<Window> window,
                                               std::unique_ptr<terminal::TerminalDisplay> terminal,
                                               bool screensaver) {
  return std::make_unique<WindowBackends>(std::move(window), std::move(terminal), screensaver);
}

}  // namespace tival::platform::window
