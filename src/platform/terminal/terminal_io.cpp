#include "platform/terminal/terminal_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>

#include "platform/posix/terminal_writes.h"
#include "platform/terminal/escapes.h"

namespace tival::platform::terminal {
namespace {

// The longest the end spends writing to a terminal that does not read.
constexpr long long restore_write_ms = 50;

// Whether the kernel lets this process put bytes into a terminal's input: always, unless
// dev.tty.legacy_tiocsti is off and the process lacks CAP_SYS_ADMIN.
bool may_give_back() {
  std::ifstream setting("/proc/sys/dev/tty/legacy_tiocsti");
  char value = '1';
  if (!(setting >> value) || value != '0') return true;
  std::ifstream status("/proc/self/status");
  std::string line;
  constexpr unsigned cap_sys_admin = 21;
  while (std::getline(status, line)) {
    if (!line.starts_with("CapEff:")) continue;
    const unsigned long long effective = std::strtoull(line.c_str() + 7, nullptr, 16);
    return ((effective >> cap_sys_admin) & 1U) != 0;
  }
  return false;
}

termios raw_settings(termios settings) {
  // Keys as they are struck: no line editing, no echo, Enter as 13. ISIG and IXON are
  // the break setting, which the operating system part switches.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

bool give_back_input(int fd, std::string_view bytes) {
  for (const char byte : bytes) {
    if (::ioctl(fd, TIOCSTI, &byte) != 0) return false;
  }
  return true;
}

TerminalIo::TerminalIo(posix::SignalState& signals, std::function<void()> follow,
                       std::function<void()> answered)
    : signals_(signals),
      follow_(std::move(follow)),
      clock_(signals),
      answered_(std::move(answered)),
      give_back_(give_back_input) {
  // Our own open file description of the terminal, so non-blocking writes leave the
  // shell's descriptors as they are.
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

TerminalIo::TerminalIo(int fd, posix::SignalState& signals, std::function<void()> follow,
                       std::function<void()> answered, GiveBack give_back)
    : signals_(signals),
      follow_(std::move(follow)),
      fd_(fd),
      clock_(signals),
      answered_(std::move(answered)),
      give_back_(std::move(give_back)) {}

TerminalIo::~TerminalIo() {
  posix::clear_terminal_recovery();
  if (fd_ >= 0) ::close(fd_);
}

bool TerminalIo::enter_raw_mode(std::string_view leave, std::string_view enter) {
  if (fd_ < 0 || ::tcgetattr(fd_, &original_) != 0) return false;
  recorded_ = true;
  read_size();
  const termios raw = raw_settings(original_);
  // Published before the terminal is changed at all, so a signal from here on finds it.
  set_recovery(leave, enter);
  ::tcsetattr(fd_, TCSANOW, &raw);
  return true;
}

void TerminalIo::leave_raw_mode(std::string_view bytes) {
  if (!recorded_) return;
  const long long leaving_ms = posix::monotonic_ms();
  // An escape sequence or image cut short would swallow the restore: CAN cancels it.
  const std::string out = (cut_short_ ? std::string(cancel) : std::string()) + std::string(bytes);
  // The recovery stays published until the settings are back: the deadline of a request
  // to end may end the process in the middle of this. During the write it finds the
  // whole recovery, which cancels a restore cut short; after it, only the settings. A
  // stop waits for the whole write, then puts back only the settings too.
  posix::begin_terminal_write();
  posix::write_until(fd_, out, posix::monotonic_ms() + restore_write_ms);
  set_recovery("", "");
  posix::end_terminal_write();
  settle_input(leaving_ms);
  // TCSANOW: what was typed and not read yet stays for the shell.
  ::tcsetattr(fd_, TCSANOW, &original_);
  posix::clear_terminal_recovery();
  recorded_ = false;
}

void TerminalIo::set_recovery(std::string_view leave, std::string_view enter) {
  if (!recorded_) return;
  recovery_slot_ = 1 - recovery_slot_;
  Recovery& next = recovery_[recovery_slot_];
  next.leave = leave;
  next.enter = enter;
  posix::set_terminal_recovery(fd_, original_, next.leave, next.enter);
}

bool TerminalIo::write_all(std::string_view bytes) {
  if (fd_ < 0 || bytes.empty()) return true;
  posix::begin_terminal_write();
  const bool whole = posix::write_unless_ending(fd_, bytes, signals_);
  posix::end_terminal_write();
  if (!whole) cut_short_ = true;
  return whole;
}

void TerminalIo::read_size() {
  winsize window{};
  if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
      window.ws_row > 0) {
    size_ = TerminalSize{window.ws_col, window.ws_row, 0, 0};
    if (window.ws_xpixel > 0 && window.ws_ypixel > 0) {
      size_.cell_width_px = window.ws_xpixel / window.ws_col;
      size_.cell_height_px = window.ws_ypixel / window.ws_row;
    } else if (decoder_.answers().cell_width_px > 0) {
      size_.cell_width_px = decoder_.answers().cell_width_px;
      size_.cell_height_px = decoder_.answers().cell_height_px;
    } else if (text_area_cell_.cell_width_px > 0) {
      size_.cell_width_px = text_area_cell_.cell_width_px;
      size_.cell_height_px = text_area_cell_.cell_height_px;
    }
  }
}

void TerminalIo::ask(std::string_view questions, int wait_ms,
                     const std::function<bool(const TerminalAnswers&)>& done) {
  if (questions.empty() || !recorded_) return;
  asked_at_ms_ = posix::monotonic_ms();
  write_all(questions);
  // The answers come through the key decoder, which keeps the keys typed meanwhile. A
  // request to end cuts the wait short; a resize or a continue is followed afterwards.
  const long long deadline = asked_at_ms_ + wait_ms;
  asking_ = true;
  done_ = done;
  while (!answered() && !gone_ && !signals_.termination_requested()) {
    const long long left = deadline - posix::monotonic_ms();
    if (left <= 0) break;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {signals_.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_input();
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) signals_.drain_wake();
  }
  asking_ = false;
  answers_late_ = !answered();
  // The text area over the size in cells when it was told: the cell, which a later
  // resize keeps.
  const TerminalAnswers& told = decoder_.answers();
  if (size_.columns > 0 && size_.rows > 0 && told.text_width_px >= size_.columns &&
      told.text_height_px >= size_.rows) {
    text_area_cell_.cell_width_px = told.text_width_px / size_.columns;
    text_area_cell_.cell_height_px = told.text_height_px / size_.rows;
  }
  read_size();
}

void TerminalIo::pump(long long wait_ns) {
  const bool live = recorded_ && !gone_;
  // A key already decoded is taken before anything more is read.
  const bool reading = live && !decoder_.has_key();
  if (reading && decoder_.has_partial()) {
    const long long left_ms = partial_since_ms_ + escape_wait_ms - posix::monotonic_ms();
    if (left_ms <= 0) {
      // The waiting bytes are a key now (a lone Escape): nothing more to wait for.
      decoder_.flush();
      wait_ns = 0;
    } else if (wait_ns < 0 || wait_ns > left_ms * 1'000'000) {
      wait_ns = left_ms * 1'000'000;
    }
  }
  // A signal whose byte an earlier wait took is followed without waiting.
  if (signals_.flags_pending()) wait_ns = 0;
  if (!reading && wait_ns < 0) return;  // nothing would ever come
  const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000LL),
                         static_cast<long>(wait_ns % 1'000'000'000LL)};
  // poll() passes over a negative descriptor.
  pollfd fds[2] = {{reading ? fd_ : -1, POLLIN, 0}, {signals_.wake_fd(), POLLIN, 0}};
  const int ready = ::ppoll(fds, 2, wait_ns < 0 ? nullptr : &timeout, nullptr);
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_input();
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) signals_.drain_wake();
  if (!live) return;
  if (answers_late_ && answered()) {
    answers_late_ = false;
    read_size();
    if (answered_) answered_();
  }
  follow_terminal();
}

void TerminalIo::read_input() {
  // A byte at a time, and no further than the first whole key: what is typed after the
  // key that ends the show stays on the terminal for the shell.
  for (;;) {
    char byte = 0;
    const ssize_t count = ::read(fd_, &byte, 1);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) gone_ = true;
    if (count <= 0) return;
    const bool had_partial = decoder_.has_partial();
    if (asking_ && heard_.size() < max_reply_bytes) heard_ += byte;
    decoder_.feed(std::string_view(&byte, 1));
    if (decoder_.has_partial() && !had_partial) partial_since_ms_ = posix::monotonic_ms();
    if (decoder_.has_key()) return;
  }
}

void TerminalIo::read_waiting() {
  std::array<char, 256> buffer{};
  while (!gone_ && read_at_end_bytes_ < max_given_back_bytes) {
    pollfd fds{fd_, POLLIN, 0};
    if (::poll(&fds, 1, 0) <= 0) return;
    const std::size_t room = std::min(buffer.size(), max_given_back_bytes - read_at_end_bytes_);
    const ssize_t count = ::read(fd_, buffer.data(), room);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) gone_ = true;
    if (count <= 0) return;
    read_at_end_bytes_ += static_cast<std::size_t>(count);
    decoder_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
}

void TerminalIo::settle_input(long long leaving_ms) {
  if (gone_ || fd_ < 0) return;
  const bool keys_kept = decoder_.has_partial() || !decoder_.untaken_bytes().empty();
  if (!answers_late_ && !keys_kept) return;  // the terminal's input is as typed
  const bool giving_back = may_give_back();
  // Without giving back, what is read is lost: read only for the answers.
  if (giving_back || answers_late_) read_waiting();
  while (answers_late_ && !answered() && !gone_ && read_at_end_bytes_ < max_given_back_bytes) {
    long long end_ms = asked_at_ms_ + late_answer_wait_ms;
    if (signals_.termination_requested())
      end_ms = std::min(end_ms, leaving_ms + ending_answer_wait_ms);
    const long long left = end_ms - posix::monotonic_ms();
    if (left <= 0) {
      // What came while this process waited for the processor is taken all the same.
      read_waiting();
      break;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {signals_.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_waiting();
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) signals_.drain_wake();
  }
  decoder_.flush();
  // More than the input queue holds would be cut by the kernel anywhere: the oldest kept.
  const std::string kept = decoder_.untaken_bytes().substr(0, max_given_back_bytes);
  decoder_.clear();
  if (!giving_back || kept.empty()) return;
  // Given back as if typed to the shell's own settings (Enter ends a line), but not
  // echoed again, and no character of it becomes a signal or a stop.
  termios quiet = original_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ISIG | ECHO | ECHONL);
  quiet.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  ::tcsetattr(fd_, TCSANOW, &quiet);
  give_back_(fd_, kept);
}

void TerminalIo::follow_terminal() {
  const bool continued = signals_.take_continued();
  if (!signals_.take_resized() && !continued) return;
  const TerminalSize before = size_;
  read_size();
  // After a continue the screen was the shell's; a resize to the same size changes
  // nothing on it.
  if (continued || size_ != before) follow_();
}

std::optional<KeyStroke> TerminalIo::take_key() {
  if (!gone_) pump(0);
  return decoder_.next();
}

void TerminalIo::discard_keys() {
  pump(0);
  decoder_.clear();
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

KeyStroke TerminalIo::wait_key() {
  for (;;) {
    if (const auto key = decoder_.next()) return *key;
    // Nothing will ever come from a terminal that is gone or a program asked to end.
    if (!recorded_ || gone_ || signals_.termination_requested())
      return KeyStroke{'\r', 0x1C, false};
    pump(-1);
  }
}

void TerminalIo::idle(int max_ms) { pump(max_ms > 0 ? posix::idle_ns(max_ms) : 0); }

}  // namespace tival::platform::terminal
