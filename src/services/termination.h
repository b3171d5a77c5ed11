// The end of the system: the start-up state it restores, the files it closes, the key
// prompt after an error, and the SystemExit that carries the exit status to main.
#pragma once

#include <cstdint>
#include <memory>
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

// Ends the system: closes the files, prompts for a key after an error when standard
// input and output are both the console, restores the display and the break setting,
// and exits with status 0.
[[noreturn]] void terminate_system();
// The normal end: error key 0, then the termination. Prints nothing.
[[noreturn]] void end_program();
// Ends the system normally when the platform has been asked to end it.
void end_if_requested();
// Leaves at once with the status; nothing of the system runs afterwards.
[[noreturn]] void exit_system(int status);

}  // namespace tival::services
