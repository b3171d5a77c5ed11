// A platform with no screen at all, for recording the show: a virtual clock that moves
// only while the system idles, a keyboard that strikes one key when the recording is
// long enough, and a display that hands each presented frame on with its time, keeping
// none. The record folder's entry, with frame_timer.h and gif_writer.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace tival::platform::record {

// The virtual clock: it starts at a fixed time of day and advances only in idle(),
// never past the next whole hundredth, so every wait ends exactly on a hundredth.
class RecordingClock final : public Clock {
 public:
  static constexpr std::int64_t start_ms = 12LL * 60 * 60 * 1000;  // 12:00:00.00

  TimeOfDay now() override;
  void idle(int max_ms) override;

  // Milliseconds of show time since the start.
  [[nodiscard]] std::int64_t elapsed_ms() const { return elapsed_ms_; }

 private:
  std::int64_t elapsed_ms_ = 0;
};

// When the keyboard strikes: after this many blinks have ended, or once this much show
// time has passed, whichever is given.
struct StopRule {
  int blinks = 20;
  std::optional<std::int64_t> seconds;
};

// Empty until the rule is met, then one key (the space bar), then empty again. The show
// polls once before its first blink and once after each, so poll n + 1 is the first
// after blink n. A wait for a key (the prompt after an error) returns at once.
class RecordingKeyboard final : public Keyboard {
 public:
  RecordingKeyboard(StopRule rule, const RecordingClock& clock) : rule_(rule), clock_(clock) {}
  std::optional<KeyStroke> take_key() override;
  void discard_keys() override {}
  KeyStroke wait_key() override { return space; }

  [[nodiscard]] int polls() const { return polls_; }

  static constexpr KeyStroke space{' ', 0x39, false};

 private:
  StopRule rule_;
  const RecordingClock& clock_;
  int polls_ = 0;
  bool struck_ = false;
};

// Where the display hands each graphics frame as it is presented, with the show time
// and the palette it came with; the frame is the caller's and lives only for the call.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void present(std::int64_t time_ms, const Frame& frame, const Palette& palette) = 0;

 protected:
  FrameSink() = default;
  FrameSink(const FrameSink&) = default;
  FrameSink& operator=(const FrameSink&) = default;
};

class RecordingDisplay final : public Display {
 public:
  RecordingDisplay(const RecordingClock& clock, FrameSink& sink) : clock_(clock), sink_(sink) {}
  void record_start_state() override {}
  bool can_show_graphics() override { return true; }
  void show_graphics() override { graphics_shown_ = true; }
  void show_text(int columns, int rows) override;
  void present_graphics(const Frame& frame, const Palette& palette) override;
  void present_text(const TextScreen& /*screen*/) override {}
  void bell() override {}
  void restore_start_state() override { leave_graphics(); }

  // The show time at which the graphics screen was left; nullopt while it is shown.
  [[nodiscard]] std::optional<std::int64_t> graphics_ended_ms() const { return ended_ms_; }

 private:
  void leave_graphics();

  const RecordingClock& clock_;
  FrameSink& sink_;
  bool graphics_shown_ = false;
  std::optional<std::int64_t> ended_ms_;
};

// The POSIX file system, remembering the last path the system asked for.
class RecordingFiles final : public FileSystem {
 public:
  std::variant<std::unique_ptr<File>, FileError> open_read(std::string_view path) override;
  [[nodiscard]] const std::string& last_path() const { return last_path_; }

 private:
  posix::PosixFileSystem files_;
  std::string last_path_;
};

// Standard input and output are the console, and no byte is ever typed; what the system
// writes (an error report) is kept.
class RecordingStreams final : public StandardStreams {
 public:
  bool input_is_console() override { return true; }
  bool output_is_console() override { return true; }
  InputByte read_input_byte() override { return InputByte{InputByteKind::NoneWaiting, 0}; }
  void write_output(std::string_view bytes) override { output_.append(bytes); }
  // The show's line after an error is kept: the recording tool says in its own words
  // what went wrong.
  void write_error_line(std::string_view line) override { error_line_ = line; }
  [[nodiscard]] const std::string& output() const { return output_; }
  [[nodiscard]] const std::string& error_line() const { return error_line_; }

 private:
  std::string output_;
  std::string error_line_;
};

class RecordingSystem final : public OperatingSystem {
 public:
  OsVersion version() override { return OsVersion{6, 0}; }
  std::size_t stack_limit_bytes() override { return static_cast<std::size_t>(8) << 20; }
  bool break_checking() override { return false; }
  void set_break_checking(bool /*on*/) override {}
  bool termination_requested() override { return false; }
};

struct RecordingPlatform {
  RecordingPlatform(StopRule rule, FrameSink& sink) : keyboard(rule, clock), display(clock, sink) {}
  RecordingPlatform(const RecordingPlatform&) = delete;
  RecordingPlatform& operator=(const RecordingPlatform&) = delete;

  RecordingClock clock;
  RecordingKeyboard keyboard;
  RecordingDisplay display;
  RecordingFiles files;
  RecordingStreams streams;
  RecordingSystem os;
  Platform platform{display, keyboard, clock, files, streams, os};
};

}  // namespace tival::platform::record
