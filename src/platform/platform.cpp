#include "platform/platform.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tival::platform {
namespace {

Platform* installed = nullptr;

// Keeps the floating-point environment (its flags, its rounding) of the system across
// one call into the platform: whatever a backend or a library below it raises or
// changes (a renderer, a terminal emulator, the C library) is undone when the call
// returns, so the system's checks see only the flags of its own arithmetic.
class HeldArithmetic {
 public:
  HeldArithmetic() : saved_(std::fegetenv(&environment_) == 0) {}
  HeldArithmetic(const HeldArithmetic&) = delete;
  HeldArithmetic& operator=(const HeldArithmetic&) = delete;
  ~HeldArithmetic() {
    if (saved_) std::fesetenv(&environment_);
  }

 private:
  std::fenv_t environment_{};
  bool saved_;
};

Platform& inner() {
  if (installed == nullptr) std::abort();  // a programming error: main installs first
  return *installed;
}

// Each service as the system reaches it: the installed one, every call held.
class HeldDisplay final : public Display {
 public:
  void record_start_state() override {
    const HeldArithmetic held;
    inner().display.record_start_state();
  }
  bool can_show_graphics() override {
    const HeldArithmetic held;
    return inner().display.can_show_graphics();
  }
  void show_graphics() override {
    const HeldArithmetic held;
    inner().display.show_graphics();
  }
  void show_text(int columns, int rows) override {
    const HeldArithmetic held;
    inner().display.show_text(columns, rows);
  }
  void present_graphics(const Frame& frame, const Palette& palette) override {
    const HeldArithmetic held;
    inner().display.present_graphics(frame, palette);
  }
  void present_text(const TextScreen& screen) override {
    const HeldArithmetic held;
    inner().display.present_text(screen);
  }
  void bell() override {
    const HeldArithmetic held;
    inner().display.bell();
  }
  void restore_start_state() override {
    const HeldArithmetic held;
    inner().display.restore_start_state();
  }
  bool restore_discards_screen() override {
    const HeldArithmetic held;
    return inner().display.restore_discards_screen();
  }
};

class HeldKeyboard final : public Keyboard {
 public:
  std::optional<KeyStroke> take_key() override {
    const HeldArithmetic held;
    return inner().keyboard.take_key();
  }
  void discard_keys() override {
    const HeldArithmetic held;
    inner().keyboard.discard_keys();
  }
  KeyStroke wait_key() override {
    const HeldArithmetic held;
    return inner().keyboard.wait_key();
  }
};

class HeldClock final : public Clock {
 public:
  TimeOfDay now() override {
    const HeldArithmetic held;
    return inner().clock.now();
  }
  void idle(int max_ms) override {
    const HeldArithmetic held;
    inner().clock.idle(max_ms);
  }
};

class HeldFile final : public File {
 public:
  explicit HeldFile(std::unique_ptr<File> file) : file_(std::move(file)) {}
  std::variant<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
    const HeldArithmetic held;
    return file_->read(buffer);
  }
  std::optional<FileError> close() override {
    const HeldArithmetic held;
    return file_->close();
  }
  ~HeldFile() override {
    const HeldArithmetic held;
    file_.reset();
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  std::unique_ptr<File> file_;
};

class HeldFileSystem final : public FileSystem {
 public:
  std::variant<std::unique_ptr<File>, FileError> open_read(std::string_view path) override {
    const HeldArithmetic held;
    auto opened = inner().files.open_read(path);
    if (auto* file = std::get_if<std::unique_ptr<File>>(&opened)) {
      return std::make_unique<HeldFile>(std::move(*file));
    }
    return opened;
  }
};

class HeldStreams final : public StandardStreams {
 public:
  bool input_is_console() override {
    const HeldArithmetic held;
    return inner().streams.input_is_console();
  }
  bool output_is_console() override {
    const HeldArithmetic held;
    return inner().streams.output_is_console();
  }
  InputByte read_input_byte() override {
    const HeldArithmetic held;
    return inner().streams.read_input_byte();
  }
  void write_output(std::string_view bytes) override {
    const HeldArithmetic held;
    inner().streams.write_output(bytes);
  }
  std::string output_failure() override {
    const HeldArithmetic held;
    return inner().streams.output_failure();
  }
  void write_error_line(std::string_view line) override {
    const HeldArithmetic held;
    inner().streams.write_error_line(line);
  }
  void show_error_line(std::string_view line) override {
    const HeldArithmetic held;
    inner().streams.show_error_line(line);
  }
};

class HeldOperatingSystem final : public OperatingSystem {
 public:
  OsVersion version() override {
    const HeldArithmetic held;
    return inner().os.version();
  }
  std::size_t stack_limit_bytes() override {
    const HeldArithmetic held;
    return inner().os.stack_limit_bytes();
  }
  bool break_checking() override {
    const HeldArithmetic held;
    return inner().os.break_checking();
  }
  void set_break_checking(bool on) override {
    const HeldArithmetic held;
    inner().os.set_break_checking(on);
  }
  bool termination_requested() override {
    const HeldArithmetic held;
    return inner().os.termination_requested();
  }
  int termination_signal() override {
    const HeldArithmetic held;
    return inner().os.termination_signal();
  }
  void ending_with(int status) override {
    const HeldArithmetic held;
    inner().os.ending_with(status);
  }
};

HeldDisplay held_display;
HeldKeyboard held_keyboard;
HeldClock held_clock;
HeldFileSystem held_files;
HeldStreams held_streams;
HeldOperatingSystem held_os;
Platform held_platform{held_display, held_keyboard, held_clock, held_files, held_streams, held_os};

}  // namespace

void StandardStreams::write_error_line(std::string_view line) {
  const std::string whole = std::string(line) + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

void install(Platform& platform) { installed = &platform; }

Platform& current() {
  if (installed == nullptr) std::abort();  // a programming error: main installs first
  return held_platform;
}

}  // namespace tival::platform
