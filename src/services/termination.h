// The end of the system: the start-up state it restores, the files it closes, the key
// prompt after an error, and the SystemExit that carries the exit status to main.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tival::services {

// Thrown once the system has ended; only main (and tests) catch it.
struct SystemExit {
  int status = 0;
};

// What start-up found and the end brings back.
struct StartUpState {
  bool input_is_console = false;
  bool output_is_console = false;
  bool break_checking = false;
  bool display_recorded = false;  // the display's state was recorded
  bool break_recorded = false;    // the break setting was recorded and switched off
};

StartUpState& start_up_state();
void reset_start_up_state();

// The error key of the run; 0 while no error has been raised.
std::uint16_t error_key();
void set_error_key(std::uint16_t key);
// The line of plain words the end writes on standard error after an error: what went
// wrong and what to do. Empty when the error came without one (the end then writes
// general_hint()).
const std::string& error_hint();
void set_error_hint(std::string hint);
// The signal that asked the system to end; 0 when none did.
int end_signal();
// Error key 0 and no signal: the termination's record as start-up leaves it.
void reset_termination_state();

// The exit status of an end: 0 for the normal end (key 0) and the end of redirected
// input; the error's code after an ordinary or fatal error report; 1 after a start-up
// error; 128 + the signal when a signal asked for the end, as shells expect of a
// program ended by it. (A low-level fatal error leaves with its own 255.)
int exit_status_for(std::uint16_t key, int signal);
inline constexpr int exit_status_start_up_error = 1;
// The show ended normally, but standard output did not take its credits.
inline constexpr int exit_status_output_failure = 1;
inline constexpr int exit_status_low_level_fatal = 255;
inline constexpr int exit_status_signal_base = 128;

// The files the system has open; the termination closes whatever is left.
class OpenFiles {
 public:
  // Takes the file over and returns it for reading.
  platform::File& add(std::unique_ptr<platform::File> file);
  // Closes the file and forgets it; the cause when the close failed.
  std::optional<platform::FileError> close(platform::File& file);
  void close_all();
  [[nodiscard]] std::size_t count() const { return files_.size(); }

 private:
  std::vector<std::unique_ptr<platform::File>> files_;
};

OpenFiles& open_files();
void reset_open_files();

// Ends the system, in steps that undo start-up's: settles the cause (the first one
// wins) and its status, closes the files, prompts for a key after an error when
// standard input and output are both the console and no request to end has come,
// restores the display (keeping the report on it) and the break setting, and exits with
// the status exit_status_for gives.
[[noreturn]] void terminate_system();
// The normal end: error key 0, then the termination. Prints nothing.
[[noreturn]] void end_program();
// Ends the system at once when the platform has been asked to end it and no end is
// under way: no further step runs, and the exit status tells the signal that asked, if
// one did. Called before every step of the show, and before an error is reported.
void end_if_requested();
// Leaves at once with the status; nothing of the system runs afterwards.
[[noreturn]] void exit_system(int status);

}  // namespace tival::services
