#include "pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tival::testing {
namespace {

int on_termprop(VTermProp prop, VTermValue* value, void* user) {
  auto* session = static_cast<PtySession*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) session->alternate_screen_ = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) session->cursor_visible_ = value->boolean != 0;
  return 1;
}

VTermScreenCallbacks callbacks{};

int on_unknown_command(const char* command, std::size_t length, void* user) {
  static_cast<PtySession*>(user)->unknown_.emplace_back(command, length);
  return 1;
}

VTermParserCallbacks fallbacks{};

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

PtySession::PtySession(const std::string& directory, const std::vector<std::string>& environment,
                       int rows, int columns, const Redirection& redirection) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  int input[2] = {-1, -1};
  if (redirection.input_from_pipe && ::pipe(input) != 0) throw std::runtime_error("pipe failed");
  // The settings as they were before the program ran: read before the child exists, since
  // the program may set the terminal before this process is scheduled again.
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  ::tcgetattr(slave, &before_);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(master_);
    if (::login_tty(slave) != 0) ::_exit(125);
    if (redirection.input_from_pipe) {
      ::dup2(input[0], 0);
      ::close(input[0]);
      ::close(input[1]);
    }
    if (redirection.input_from_null && redirection.shell_after.empty()) {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::close(null);
    }
    if (!redirection.output_file.empty()) {
      const int out = ::open(redirection.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::close(out);
    }
    const rlimit no_core{0, 0};  // the signals that dump core leave no file behind
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::clearenv();
    for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    if (!redirection.shell_after.empty()) {
      const std::string program =
          redirection.program_input_from_null ? "\"$0\" </dev/null; " : "\"$0\"; ";
      const std::string script = program + redirection.shell_after;
      ::execl("/bin/sh", "sh", "-c", script.c_str(), TIVAL_BINARY, nullptr);
      ::_exit(127);
    }
    std::vector<char*> argv{const_cast<char*>("tival")};
    for (const auto& argument : redirection.arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(TIVAL_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(slave);
  under_shell_ = !redirection.shell_after.empty();
  if (redirection.input_from_pipe) {
    ::close(input[0]);
    input_pipe_ = input[1];
  }
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  callbacks.settermprop = on_termprop;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
  fallbacks.osc = on_unknown_command;
  vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
}

PtySession::~PtySession() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  close_input();
  if (vterm_ != nullptr) vterm_free(vterm_);
}

void PtySession::send_later(const std::string& bytes, int delay_ms) {
  if (bytes.empty()) return;
  if (delay_ms <= 0 && scheduled_.empty()) {
    send(bytes);
    return;
  }
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  auto at = scheduled_.end();
  while (at != scheduled_.begin() && std::prev(at)->due > due) --at;
  scheduled_.insert(at, Scheduled{due, bytes});
}

void PtySession::send_due() {
  const auto now = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  while (sent < scheduled_.size() && scheduled_[sent].due <= now) send(scheduled_[sent++].bytes);
  scheduled_.erase(scheduled_.begin(), scheduled_.begin() + static_cast<std::ptrdiff_t>(sent));
}

void PtySession::pump(int wait_ms) {
  send_due();
  if (!scheduled_.empty()) {
    const auto until_due = std::chrono::duration_cast<std::chrono::milliseconds>(
        scheduled_.front().due - std::chrono::steady_clock::now());
    wait_ms = std::max(0, std::min(wait_ms, static_cast<int>(until_due.count()) + 1));
  }
  pollfd waiting{master_, POLLIN, 0};
  const int ready = ::poll(&waiting, 1, wait_ms);
  send_due();
  if (ready <= 0) return;
  char buffer[65536];
  const ssize_t count = ::read(master_, buffer, sizeof buffer);
  if (count <= 0) return;
  output_.append(buffer, static_cast<std::size_t>(count));
  vterm_input_write(vterm_, buffer, static_cast<std::size_t>(count));
  answer_new_questions();
}

void PtySession::answer_new_questions() {
  // Questions in the order they were written, each answered once; a question cut by
  // the end of a read is found on the next.
  struct Question {
    std::string asks;
    const std::string* answer;
  };
  std::vector<Question> questions = {{"\x1b_Gi=31,", &answers_.kitty_graphics},
                                     {"\x1b[16t", &answers_.cell_size},
                                     {"\x1b[14t", &answers_.text_area},
                                     {"\x1bP$qm", &answers_.direct_colour},
                                     {"\x1b]10;?", &answers_.foreground},
                                     {"\x1b]11;?", &answers_.background},
                                     {"\x1b[c", &answers_.device_attributes}};
  for (std::size_t n = 0; n < answers_.palette_entries.size(); ++n) {
    const std::string* answer = &answers_.palette_entries[n];
    if (answer->empty() && n == 1) answer = &answers_.palette;
    questions.push_back({"\x1b]4;" + std::to_string(n) + ";?", answer});
  }
  for (;;) {
    std::size_t first = std::string::npos;
    const Question* found = nullptr;
    for (const Question& question : questions) {
      const std::size_t at = output_.find(question.asks, questions_seen_);
      if (at < first) {
        first = at;
        found = &question;
      }
    }
    if (found == nullptr) break;
    questions_seen_ = first + found->asks.size();
    if (!typed_first_sent_) send_later(answers_.typed_first, answers_.typed_delay_ms);
    typed_first_sent_ = true;
    send_later(*found->answer, answers_.answer_delay_ms);
  }
  const std::size_t keep = 16;  // the longest question's start
  if (output_.size() > questions_seen_ + keep) questions_seen_ = output_.size() - keep;
}

bool PtySession::wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    pump(20);
  }
  return pred();
}

bool PtySession::reap() {
  int status = 0;
  if (status_ || ::waitpid(pid_, &status, WNOHANG) != pid_) return status_.has_value();
  ending_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_ && std::chrono::steady_clock::now() < deadline) {
    pump(20);
    reap();
  }
  for (int i = 0; i < 10; ++i) pump(5);  // what is left in the pty
  return status_;
}

std::optional<int> PtySession::wait_exit_unread(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reap() && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
  return status_;
}

bool PtySession::wait_unread(int min_bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (unread_bytes() <= min_bytes && std::chrono::steady_clock::now() < deadline) {
    wait_exit_unread(std::chrono::milliseconds(10));
  }
  return unread_bytes() > min_bytes;
}

std::string PtySession::mapped_files() const {
  std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
  return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

int PtySession::unread_bytes() const {
  int count = 0;
  ::ioctl(master_, FIONREAD, &count);
  return count;
}

bool PtySession::autowrap() const {
  const auto off = output_.rfind("\x1b[?7l");
  const auto on = output_.rfind("\x1b[?7h");
  return off == std::string::npos || (on != std::string::npos && on > off);
}

namespace {

// Keys are a few bytes: the terminal or the pipe takes them whole, or the test says so.
void write_whole(int fd, const std::string& bytes) {
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "wrote " << written << " of " << bytes.size() << " bytes of input";
  }
}

}  // namespace

void PtySession::send(const std::string& bytes) const { write_whole(master_, bytes); }

void PtySession::send_input(const std::string& bytes) const { write_whole(input_pipe_, bytes); }

void PtySession::close_input() {
  if (input_pipe_ >= 0) ::close(input_pipe_);
  input_pipe_ = -1;
}

void PtySession::signal(int number) const { ::kill(pid_, number); }

void PtySession::signal_program(int number) const {
  if (!under_shell_) {
    signal(number);
    return;
  }
  // The shell's child: the process whose parent it is.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    if (parent == pid_) ::kill(std::stoi(entry.path().filename().string()), number);
  }
}

void PtySession::resize(int rows, int columns) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  vterm_set_size(vterm_, rows, columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

ScreenCell PtySession::cell(int row, int column) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
  ScreenCell cell;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i)
    append_utf8(cell.text, raw.chars[i]);
  cell.default_fg = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
  cell.default_bg = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
  vterm_screen_convert_color_to_rgb(screen_, &raw.fg);
  vterm_screen_convert_color_to_rgb(screen_, &raw.bg);
  cell.fg[0] = raw.fg.rgb.red;
  cell.fg[1] = raw.fg.rgb.green;
  cell.fg[2] = raw.fg.rgb.blue;
  cell.bg[0] = raw.bg.rgb.red;
  cell.bg[1] = raw.bg.rgb.green;
  cell.bg[2] = raw.bg.rgb.blue;
  return cell;
}

std::string PtySession::row_text(int row) const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  std::string text;
  for (int column = 0; column < columns; ++column) {
    const std::string t = cell(row, column).text;
    text += t.empty() ? " " : t;
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

int PtySession::cursor_row() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row;
}

int PtySession::cursor_column() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col;
}

termios PtySession::settings() const {
  termios now{};
  ::tcgetattr(master_, &now);
  return now;
}

}  // namespace tival::testing
