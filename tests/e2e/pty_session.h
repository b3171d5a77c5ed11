// The real tival binary in a pseudo-terminal, its output read by a real terminal
// emulator (libvterm), so a test sees the screen a user would see.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tival::testing {

struct ScreenCell {
  std::string text;  // UTF-8 of the cell's characters, "" for an empty cell
  int fg[3] = {0, 0, 0};
  int bg[3] = {0, 0, 0};
  bool default_fg = false;
  bool default_bg = false;
};

// Where the program's standard input and output go, when not to the terminal.
struct Redirection {
  bool input_from_pipe = false;          // standard input from a pipe the test writes to
  std::string output_file;               // standard output to this file
  bool input_from_null = false;          // standard input from /dev/null
  std::vector<std::string> arguments;    // given to the program after its name
  std::string shell_after;               // a shell command run on the terminal after it
  bool program_input_from_null = false;  // with shell_after: the program's input alone

  static Redirection output_to(std::string file) {
    Redirection redirection;
    redirection.output_file = std::move(file);
    return redirection;
  }
  static Redirection piped_input() {
    Redirection redirection;
    redirection.input_from_pipe = true;
    return redirection;
  }
};

// How the emulator answers the program's questions; an empty answer is never sent, as
// by a terminal that does not know the question.
struct QueryAnswers {
  std::string device_attributes;  // to ESC [ c
  std::string kitty_graphics;     // to a kitty graphics query
  std::string cell_size;          // to ESC [ 16 t
  std::string typed_first;        // keys typed as soon as the first question is seen
  std::string direct_colour{};    // to DECRQSS of SGR (ESC P $ q m)
  std::string palette{};          // to a palette colour asked (ESC ] 4 ; n ; ?)
  std::string background{};       // to the background asked (ESC ] 11 ; ?)
  int answer_delay_ms = 0;        // each answer sent this long after its question
  int typed_delay_ms = 0;         // typed_first sent this long after the first question
  std::string foreground{};       // to the text colour asked (ESC ] 10 ; ?)
  // To palette colour n asked, where set; else palette for colour 1.
  std::array<std::string, 16> palette_entries{};
  std::string text_area{};  // to ESC [ 14 t
};

class PtySession {
 public:
  PtySession(const std::string& directory, const std::vector<std::string>& environment, int rows,
             int columns, const Redirection& redirection = {});
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();

  // Feeds what the program wrote to the emulator until pred holds or the time is up.
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Waits for the program to exit; its status (128 + the signal when a signal ended
  // it), or nullopt on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // The same without reading anything of what the program writes, as a terminal that
  // has stopped reading.
  std::optional<int> wait_exit_unread(std::chrono::milliseconds timeout);
  // The program's libraries and other files mapped into its memory now.
  [[nodiscard]] std::string mapped_files() const;
  // The signal that ended the program, 0 when it exited.
  [[nodiscard]] int ending_signal() const { return ending_signal_; }
  // Bytes the program wrote that the emulator has not read yet.
  [[nodiscard]] int unread_bytes() const;
  // Waits, reading nothing, until more than min_bytes are unread; whether they are.
  bool wait_unread(int min_bytes, std::chrono::milliseconds timeout);
  void send(const std::string& bytes) const;
  // Writes to the standard input pipe; closing it ends the program's input.
  void send_input(const std::string& bytes) const;
  void close_input();
  void signal(int number) const;
  // The same to the program itself when it runs under shell_after.
  void signal_program(int number) const;
  void resize(int rows, int columns);
  // From now on the program's questions are answered so.
  void answer_queries(const QueryAnswers& answers) { answers_ = answers; }
  // Whether every answer and key due later has been sent.
  [[nodiscard]] bool sent_everything() const { return scheduled_.empty(); }

  [[nodiscard]] ScreenCell cell(int row, int column) const;  // from 0
  [[nodiscard]] std::string row_text(int row) const;         // trailing blanks cut
  [[nodiscard]] int cursor_row() const;
  [[nodiscard]] int cursor_column() const;
  [[nodiscard]] bool alternate_screen() const { return alternate_screen_; }
  [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
  // Whether lines wrap at the right edge: no autowrap-off after the last autowrap-on.
  [[nodiscard]] bool autowrap() const;
  // The terminal settings as the program left them, and as they were before it ran.
  [[nodiscard]] termios settings() const;
  [[nodiscard]] const termios& settings_before() const { return before_; }
  [[nodiscard]] const std::string& output() const { return output_; }
  // The operating system commands the emulator did not know itself (the palette, the
  // background), in the order they came, as "4;0;rgb:00/00/00;...", "104".
  [[nodiscard]] const std::vector<std::string>& unknown_commands() const { return unknown_; }
  std::vector<std::string> unknown_;

  bool alternate_screen_ = false;
  bool cursor_visible_ = true;

 private:
  void pump(int wait_ms);
  bool reap();
  void answer_new_questions();
  // Sends bytes on the terminal after delay_ms, or at once.
  void send_later(const std::string& bytes, int delay_ms);
  void send_due();

  int master_ = -1;
  int input_pipe_ = -1;
  int pid_ = -1;
  std::optional<int> status_;
  int ending_signal_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  termios before_{};
  std::string output_;
  QueryAnswers answers_;
  std::size_t questions_seen_ = 0;  // output_ is searched for questions from here
  bool typed_first_sent_ = false;
  bool under_shell_ = false;
  struct Scheduled {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::vector<Scheduled> scheduled_;  // in the order they are due
};

}  // namespace tival::testing
