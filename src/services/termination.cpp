#include "services/termination.h"

#include <algorithm>

#include "services/errors.h"
#include "services/numeric.h"

namespace tival::services {
namespace {

StartUpState start_state{};
std::uint16_t run_error_key = 0;
int run_end_signal = 0;
OpenFiles files;

// The short pause before the prompt waits, so a key still bouncing from the moment of
// the error is not taken as the answer.
constexpr int prompt_pause_ms = 100;

void write_report(std::string_view bytes) {
  auto& streams = platform::current().streams;
  for (char c : bytes) streams.write_output(std::string_view(&c, 1));
}

void key_prompt() {
  auto& platform = platform::current();
  const std::string_view line_break = "\r\n";
  for (std::string_view piece : {line_break, catalogue_text(class_pieces, piece_key_prompt)}) {
    for (char c : piece) platform.streams.write_output(std::string_view(&c, 1));
  }
  platform.clock.idle(prompt_pause_ms);
  platform.keyboard.discard_keys();
  platform.keyboard.wait_key();
  for (char c : line_break) platform.streams.write_output(std::string_view(&c, 1));
}

}  // namespace

StartUpState& start_up_state() { return start_state; }
void reset_start_up_state() { start_state = StartUpState{}; }

std::uint16_t error_key() { return run_error_key; }
void set_error_key(std::uint16_t key) { run_error_key = key; }
int end_signal() { return run_end_signal; }

void reset_termination_state() {
  run_error_key = 0;
  run_end_signal = 0;
}

int exit_status_for(std::uint16_t key, int signal) {
  if (key == 0) return signal > 0 ? exit_status_signal_base + signal : 0;
  if ((key >> 8) == class_start_up) return exit_status_start_up_error;
  // Ordinary errors (class 0) and fatal ones (0x90) alike: the code; a key without one,
  // which nothing raises, still must not read as success.
  const int code = key & 0xFF;
  return code != 0 ? code : exit_status_start_up_error;
}

platform::File& OpenFiles::add(std::unique_ptr<platform::File> file) {
  files_.push_back(std::move(file));
  return *files_.back();
}

std::optional<platform::FileError> OpenFiles::close(platform::File& file) {
  const auto found = std::find_if(
      files_.begin(), files_.end(), [&](const auto& open) { return open.get() == &file; });
  if (found == files_.end()) return std::nullopt;
  auto result = (*found)->close();
  files_.erase(found);
  return result;
}

void OpenFiles::close_all() {
  for (auto& file : files_) file->close();
  files_.clear();
}

OpenFiles& open_files() { return files; }
void reset_open_files() { files.close_all(); }

void terminate_system() {
  open_files().close_all();
  auto& platform = platform::current();
  const bool start_up_error = (run_error_key >> 8) == class_start_up;
  if (!start_up_error && run_error_key != 0 && start_state.input_is_console &&
      start_state.output_is_console) {
    key_prompt();
  }
  // A start-up error skips the prompt but not the display: recording it may already
  // have changed the terminal (raw input), which must be left as it was found.
  if (start_state.display_recorded) {
    // The report stays: written again on the screen the restore brings back, when the
    // one it was written on goes away with the restore.
    const bool report_lost = run_error_key != 0 && start_state.output_is_console &&
                             platform.display.restore_discards_screen();
    platform.display.restore_start_state();
    if (report_lost) write_report(format_report(run_error_key, current_location()));
  }
  if (!start_up_error && start_state.break_recorded) {
    platform.os.set_break_checking(start_state.break_checking);
  }
  shut_down_arithmetic();
  exit_system(exit_status_for(run_error_key, run_end_signal));
}

void end_program() {
  set_error_key(0);
  terminate_system();
}

void end_if_requested() {
  auto& os = platform::current().os;
  if (!os.termination_requested()) return;
  run_end_signal = os.termination_signal();
  end_program();
}

void exit_system(int status) { throw SystemExit{status}; }

}  // namespace tival::services
