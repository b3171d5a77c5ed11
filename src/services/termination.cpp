#include "services/termination.h"

#include <algorithm>
#include <string>

#include "services/errors.h"
#include "services/numeric.h"

namespace tival::services {
namespace {

StartUpState start_state{};
std::uint16_t run_error_key = 0;
int run_end_signal = 0;
std::string run_error_hint;
bool run_ending = false;  // the termination has begun: its cause is settled
OpenFiles files;

// The short pause before the prompt waits, so a key still bouncing from the moment of
// the error is not taken as the answer.
constexpr int prompt_pause_ms = 100;

constexpr std::string_view line_break = "\r\n";

bool start_up_error() { return (run_error_key >> 8) == class_start_up; }

bool end_requested() { return platform::current().os.termination_requested(); }

// After an error (not a start-up error), with standard input and output both the
// console, unless a request to end has come: that is served at once.
bool prompt_due() {
  return run_error_key != 0 && !start_up_error() && start_state.input_is_console &&
         start_state.output_is_console && !end_requested();
}

// The prompt; a request to end that comes while it is shown cuts its waits short.
void key_prompt() {
  auto& platform = platform::current();
  write_unbuffered(line_break);
  write_unbuffered(catalogue_text(class_pieces, piece_key_prompt));
  if (!end_requested()) platform.clock.idle(prompt_pause_ms);
  platform.keyboard.discard_keys();
  if (!end_requested()) platform.keyboard.wait_key();
  write_unbuffered(line_break);
}

// The display as start-up found it. When the restore takes away the screen the report
// was written on (a terminal's alternate screen), the report is written again on the
// screen it brings back, so it stays after the end.
void restore_display() {
  // A start-up error skips the prompt but not the display: recording it may already
  // have changed the terminal (raw input), which must be left as it was found.
  if (!start_state.display_recorded) return;
  auto& display = platform::current().display;
  const bool report_lost =
      run_error_key != 0 && start_state.output_is_console && display.restore_discards_screen();
  display.restore_start_state();
  if (report_lost) write_unbuffered(format_report(run_error_key, current_location()));
}

// After an error, its line of plain words on standard error, where the restored screen
// keeps it; a start-up error's report says all there is.
bool hint_due() { return run_error_key != 0 && !start_up_error(); }

std::string hint_line() {
  return run_error_hint.empty() ? general_hint(run_error_key) : run_error_hint;
}

void write_hint() {
  if (hint_due()) platform::current().streams.write_error_line(hint_line());
}

// A normal end whose credits standard output did not take (a full disk): not a success.
std::string output_failure_after_normal_end() {
  if (run_error_key != 0 || run_end_signal != 0) return {};
  return platform::current().streams.output_failure();
}

void write_output_failure(const std::string& failure) {
  if (failure.empty()) return;
  platform::current().streams.write_error_line("tival: standard output did not take the credits (" +
                                               failure +
                                               "): make room where it goes, or send it elsewhere.");
}

// The same line, before the prompt, where the display shows standard output and
// standard error reaches nobody.
void show_hint() {
  if (hint_due()) platform::current().streams.show_error_line(hint_line());
}

// Break checking as found; a start-up error comes before start-up switched it.
void restore_break_setting() {
  if (start_up_error() || !start_state.break_recorded) return;
  platform::current().os.set_break_checking(start_state.break_checking);
}

}  // namespace

StartUpState& start_up_state() { return start_state; }
void reset_start_up_state() { start_state = StartUpState{}; }

std::uint16_t error_key() { return run_error_key; }
void set_error_key(std::uint16_t key) { run_error_key = key; }
int end_signal() { return run_end_signal; }
const std::string& error_hint() { return run_error_hint; }
void set_error_hint(std::string hint) { run_error_hint = std::move(hint); }

void reset_termination_state() {
  run_error_key = 0;
  run_end_signal = 0;
  run_error_hint.clear();
  run_ending = false;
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
  // 1. The cause is settled: the first one wins, and the platform learns the status,
  //    so that an end cut short by a deadline leaves with it too.
  run_ending = true;
  const std::string output_failure = output_failure_after_normal_end();
  const int status = output_failure.empty() ? exit_status_for(run_error_key, run_end_signal)
                                            : exit_status_output_failure;
  platform::current().os.ending_with(status);
  // 2. Every file still open closed.
  open_files().close_all();
  // 3. The key prompt, when due, after the line of plain words where the display shows it.
  show_hint();
  if (prompt_due()) key_prompt();
  // 4. The display as found at start-up step 7, the report kept on it.
  restore_display();
  // 5. What went wrong and what to do, in plain words.
  write_hint();
  write_output_failure(output_failure);
  // 6. Break checking as found at start-up step 9.
  restore_break_setting();
  // 7. Arithmetic shut down.
  shut_down_arithmetic();
  // 8. The exit with the status of the first cause.
  exit_system(status);
}

void end_program() {
  set_error_key(0);
  terminate_system();
}

void end_if_requested() {
  // Once the end has begun its cause is settled; a later request only cuts waits short.
  if (run_ending || !end_requested()) return;
  run_end_signal = platform::current().os.termination_signal();
  end_program();
}

void exit_system(int status) { throw SystemExit{status}; }

}  // namespace tival::services
