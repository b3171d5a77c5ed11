// A platform in memory for tests: frames and text cells as presented, scripted keys, a
// virtual clock that advances as it is read, in-memory files and standard streams.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tival::testing {

class FakeDisplay final : public platform::Display {
 public:
  enum class Shown { StartUpText, Graphics, Text };

  void record_start_state() override { recorded = true; }
  bool can_show_graphics() override { return graphics_available; }
  void show_graphics() override;
  void show_text(int columns, int rows) override;
  void present_graphics(const platform::Frame& frame, const platform::Palette& palette) override;
  void present_text(const platform::TextScreen& screen) override;
  void bell() override { ++bells; }
  void restore_start_state() override;
  bool restore_discards_screen() override {
    return discards_graphics_on_restore && shown == Shown::Graphics;
  }

  bool graphics_available = true;
  // Like a terminal's alternate screen: leaving the graphics screen takes what standard
  // output wrote onto it.
  bool discards_graphics_on_restore = false;
  bool recorded = false;
  Shown shown = Shown::StartUpText;
  int text_columns = 80;
  int text_rows = 25;
  std::vector<platform::Frame> frames;  // every graphics present, in order
  std::vector<platform::TextCell> cells;
  int cursor_row = 1;
  int cursor_column = 1;
  int text_presents = 0;
  int bells = 0;
  int restores = 0;
  bool start_mode_set_again = false;  // the restore had to clear to the start-up mode
  bool cursor_shown = false;
  std::vector<std::string> events;  // "graphics", "text 40x25", "restore", ...
};

class FakeKeyboard final : public platform::Keyboard {
 public:
  std::optional<platform::KeyStroke> take_key() override;
  void discard_keys() override;
  platform::KeyStroke wait_key() override;

  std::deque<platform::KeyStroke> waiting;
  // Keys struck after the prompt's discard; wait_key takes from here.
  std::deque<platform::KeyStroke> struck_later;
  int discards = 0;
  int waits = 0;
  int takes = 0;
  // Called at the start of each take_key with its number (from 1): a test strikes keys
  // or changes files at that moment.
  std::function<void(int)> on_take;
};

// Virtual time in microseconds since midnight; every reading advances it by
// read_step_us, every idle by the time idled. With tick_us set, readings show the
// time only in whole ticks, like a timer-ticked clock.
class FakeClock final : public platform::Clock {
 public:
  platform::TimeOfDay now() override;
  void idle(int max_ms) override;

  static std::int64_t at(int hours, int minutes, int seconds, int hundredths);

  std::int64_t time_us = 0;
  std::int64_t read_step_us = 1'000;
  std::int64_t tick_us = 0;
  int readings = 0;
  int idles = 0;
  std::int64_t idled_us = 0;
  std::vector<std::int64_t> reading_times_us;  // the virtual time of each reading, when logging
  bool log_readings = false;
  std::function<void(std::int64_t)> on_read;  // called at each reading with its time
};

struct FakeFileEntry {
  std::vector<std::uint8_t> bytes;
  std::optional<platform::FileError> open_error;
  std::optional<platform::FileError> read_error;  // on the read of this number
  int read_error_on = 1;
  std::optional<platform::FileError> close_error;
};

// Files by exact lookup path; a lookup ignores letter case, as the real one does.
class FakeFileSystem final : public platform::FileSystem {
 public:
  std::variant<std::unique_ptr<platform::File>, platform::FileError> open_read(
      std::string_view path) override;

  void put(const std::string& path, std::vector<std::uint8_t> bytes);
  void remove(const std::string& path);

  std::map<std::string, FakeFileEntry> files;
  std::vector<std::string> opened;  // paths in the order opened
  int read_requests = 0;
  int open_handles = 0;
};

class FakeStreams final : public platform::StandardStreams {
 public:
  bool input_is_console() override { return input_console; }
  bool output_is_console() override { return output_console; }
  platform::InputByte read_input_byte() override;
  void write_output(std::string_view bytes) override;
  std::string output_failure() override { return failure; }

  bool input_console = true;
  bool output_console = true;
  std::deque<std::uint8_t> input;
  bool input_ends = true;  // when input runs out: the end (a file) or nothing yet (a pipe)
  std::string output;
  int output_writes = 0;
  std::function<void()> on_write;  // called before each write, to look at the moment
  std::string failure;             // what output_failure tells: a write that failed
};

class FakeOperatingSystem final : public platform::OperatingSystem {
 public:
  platform::OsVersion version() override { return os_version; }
  std::size_t stack_limit_bytes() override { return stack_limit; }
  bool break_checking() override { return break_on; }
  bool termination_requested() override { return end_requested; }
  int termination_signal() override { return end_signal; }
  void set_break_checking(bool on) override {
    break_on = on;
    break_settings.push_back(on);
  }

  platform::OsVersion os_version{6, 1};
  std::size_t stack_limit = 8UL << 20;
  bool break_on = true;
  std::vector<bool> break_settings;  // every setting made, in order
  bool end_requested = false;
  int end_signal = 0;  // the signal of the request, 0 for one without
};

struct FakePlatform {
  FakeDisplay display;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeFileSystem files;
  FakeStreams streams;
  FakeOperatingSystem os;
  platform::Platform platform{display, keyboard, clock, files, streams, os};

  // Installs this platform and resets every record of the system.
  void install();
  // Every fake back to how it was made.
  void reset();
};

// Runs fn and returns the exit status it ended with, or nullopt when it returned.
template <class Function>
std::optional<int> exit_status_of(Function&& fn);

// Runs fn; the error key it ended the system with, 0 when it returned.
template <class Function>
std::uint16_t raised_error(Function&& fn);

}  // namespace tival::testing

#include "services/termination.h"

template <class Function>
std::optional<int> tival::testing::exit_status_of(Function&& fn) {
  try {
    fn();
  } catch (const services::SystemExit& exit) {
    return exit.status;
  }
  return std::nullopt;
}

template <class Function>
std::uint16_t tival::testing::raised_error(Function&& fn) {
  return exit_status_of(std::forward<Function>(fn)) ? services::error_key() : 0;
}
