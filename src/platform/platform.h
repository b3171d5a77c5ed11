// The seam between the system and the machine it runs on: one small interface per
// platform service, plain value types, and the installed platform. Backends implement
// these; the system reaches them only through platform::current().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "colour/rgb.h"
#include "platform/geometry.h"

namespace tival::platform {

// One colour index (0 to 15) per pixel, row by row from the top left.
using Frame = std::array<std::uint8_t, graphics_width_px * graphics_height_px>;

using colour::Palette;
using colour::Rgb;

// A character cell of the text screen: a code page 437 byte and its attribute
// (bit 7 blink, bits 6-4 background, bits 3-0 foreground).
struct TextCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend constexpr bool operator==(TextCell, TextCell) = default;
};

// The whole text screen as the console holds it; rows and columns count from 1.
struct TextScreen {
  int columns = 80;
  int rows = 25;
  std::span<const TextCell> cells;  // columns * rows, row by row
  int cursor_row = 1;
  int cursor_column = 1;
  const Palette* palette = nullptr;
};

class Display {
 public:
  virtual ~Display() = default;
  // Records how the display was found, before the system changes anything.
  virtual void record_start_state() = 0;
  // True when the 320 x 200 16-colour graphics screen can be shown.
  virtual bool can_show_graphics() = 0;
  // Shows the graphics screen, cleared to colour 0. Only after can_show_graphics().
  virtual void show_graphics() = 0;
  // Shows a cleared text screen of the given size.
  virtual void show_text(int columns, int rows) = 0;
  // Makes the frame visible, at the latest before the system next reads the clock,
  // idles, takes a key or writes to standard output: a backend may gather what is drawn
  // in between into one output. Only while the graphics screen is shown.
  virtual void present_graphics(const Frame& frame, const Palette& palette) = 0;
  // Makes the text cells visible before returning. Only while a text screen is shown.
  virtual void present_text(const TextScreen& screen) = 0;
  // Sounds the bell once.
  virtual void bell() = 0;
  // Brings the display back to its recorded state: when another mode or text size is
  // shown the start-up text mode is set again (its contents cleared), otherwise the
  // text stays; the cursor stands at the last presented cursor position and is shown.
  virtual void restore_start_state() = 0;
  // True when restoring now takes the shown screen away together with whatever standard
  // output wrote onto it (a terminal's alternate screen); the termination then writes
  // the error report again, so it stays. Asked just before restore_start_state().
  virtual bool restore_discards_screen() { return false; }
};

// One keystroke as a PC keyboard reports it: a code page 437 character (0 for none)
// and a scan code; break marks the Ctrl+Break entry, which carries neither.
struct KeyStroke {
  std::uint8_t character = 0;
  std::uint8_t key_code = 0;
  bool is_break = false;
  friend constexpr bool operator==(KeyStroke, KeyStroke) = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Removes and returns the oldest waiting keystroke; never waits.
  virtual std::optional<KeyStroke> take_key() = 0;
  // Throws away every keystroke typed so far.
  virtual void discard_keys() = 0;
  // Waits for the next keystroke, without echo, and returns it.
  virtual KeyStroke wait_key() = 0;
};

struct TimeOfDay {
  int hours = 0;       // 0 to 23
  int minutes = 0;     // 0 to 59
  int seconds = 0;     // 0 to 59
  int hundredths = 0;  // 0 to 99, whole hundredths of the current second
  friend constexpr bool operator==(TimeOfDay, TimeOfDay) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local time of day.
  virtual TimeOfDay now() = 0;
  // Gives the processor away for at most max_ms milliseconds; backends use the time to
  // read pending input, follow resizes and signals and keep their display drawn.
  virtual void idle(int max_ms) = 0;
};

// Why a file operation failed, in the terms the loader reports.
enum class FileError : std::uint8_t {
  FileNotFound,      // no such file, or no other cause fits
  PathNotFound,      // a directory on the path does not exist
  AccessRefused,     // exists, but may not be opened (a device, a pipe, no permission)
  IsAFolder,         // a folder where a file belongs
  SharingViolation,  // another program holds a conflicting lock
  NoFreeHandle,      // the process or system is out of file descriptors
  OutOfMemory,       // no memory for the open file
  ReadFailed,        // an ordinary failure of a read
  DriveNotReady,     // device level: no medium in the drive
  UnreadableMedium,  // device level: a medium of a type that cannot be read
  NoSuchDrive,       // device level: the drive does not exist
  DeviceFailure,     // device level: any other input/output failure
};

class File {
 public:
  virtual ~File() = default;
  // Makes exactly one read request for up to buffer.size() bytes; the count that
  // arrived (0 at the end of the file) or the cause of the failure.
  virtual std::variant<std::size_t, FileError> read(std::span<std::uint8_t> buffer) = 0;
  // Closes the file; a failure is reported once, and the file is closed all the same.
  virtual std::optional<FileError> close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a file for reading only. path is relative to the current directory, its parts
  // separated by '/', and each part is found whatever its letter case on disk.
  virtual std::variant<std::unique_ptr<File>, FileError> open_read(std::string_view path) = 0;
};

enum class InputByteKind : std::uint8_t { Byte, NoneWaiting, End };

struct InputByte {
  InputByteKind kind = InputByteKind::NoneWaiting;
  std::uint8_t value = 0;
};

class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  // Whether standard input / output is the console (a terminal).
  virtual bool input_is_console() = 0;
  virtual bool output_is_console() = 0;
  // The next byte of a redirected standard input, without waiting for one.
  virtual InputByte read_input_byte() = 0;
  // Writes the bytes to standard output at once, unbuffered; a failure gives up the
  // bytes and is kept for output_failure.
  virtual void write_output(std::string_view bytes) = 0;
  // Why a write to standard output failed, in plain words ("No space left on device"),
  // or empty while every write has gone through. A reader that went away (a closed
  // pipe, as `tival | head` closes it) does not count: it stopped reading on purpose.
  virtual std::string output_failure() { return {}; }
  // Writes one line of plain words to standard error, a line break added; failures are
  // ignored. A backend that shows standard output elsewhere too may show it there.
  virtual void write_error_line(std::string_view line);
  // Shows, before the key prompt, the line that write_error_line will write after the
  // end, where standard output shows elsewhere too and nobody sees standard error (a
  // window with no terminal). Standard output and standard error receive nothing here.
  virtual void show_error_line(std::string_view /*line*/) {}
};

struct OsVersion {
  int major = 0;
  int minor = 0;
};

class OperatingSystem {
 public:
  virtual ~OperatingSystem() = default;
  // The version of the running operating system in the terms of start-up's checks: below
  // 2 the program leaves at once, below 2.10 it refuses to run; a system that can run
  // the show reports 2.10 or later.
  virtual OsVersion version() = 0;
  // Bytes of stack the process may grow to.
  virtual std::size_t stack_limit_bytes() = 0;
  // Whether break checking (the break key interrupting the program) is on.
  virtual bool break_checking() = 0;
  // Switches break checking on or off.
  virtual void set_break_checking(bool on) = 0;
  // True once the program has been asked to end from outside (a terminal hang-up, a
  // termination signal); the system then ends normally at its next wait or poll.
  virtual bool termination_requested() = 0;
  // The signal that made the request, which the exit status tells; 0 for a request
  // that came without one (a web page's stop button). Only after a request.
  virtual int termination_signal() { return 0; }
  // The system has begun its end and will exit with status, whatever comes after: a
  // backend that must cut the end short (a request to end not served in time) leaves
  // with that status too.
  virtual void ending_with(int /*status*/) {}
};

struct Platform {
  Display& display;
  Keyboard& keyboard;
  Clock& clock;
  FileSystem& files;
  StandardStreams& streams;
  OperatingSystem& os;
};

// Installs the platform for the rest of the run (or until the next install).
void install(Platform& platform);
// The installed platform as the system reaches it; install() must have been called.
// Each call into it keeps the caller's floating-point environment: a flag that the
// platform's own code raises (or a rounding it changes) is gone when the call returns,
// so the system's fault checks see its own arithmetic only.
Platform& current();

}  // namespace tival::platform
