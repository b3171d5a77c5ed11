#include "platform/terminal/terminal_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/posix/terminal_writes.h"

namespace tival::platform::terminal {
namespace {

// The longest the end spends writing to a terminal that does not read.
constexpr long long restore_write_ms = 50;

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

TerminalIo::TerminalIo(posix::SignalState& signals, std::function<void()> follow)
    : signals_(signals), follow_(std::move(follow)), clock_(signals) {
  // Our own open file description of the terminal, so non-blocking writes leave the
  // shell's descriptors as they are.
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

TerminalIo::TerminalIo(int fd, posix::SignalState& signals, std::function<void()> follow)
    : signals_(signals), follow_(std::move(follow)), fd_(fd), clock_(signals) {}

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
  // An escape sequence or image cut short would swallow the restore: CAN cancels it.
  const std::string out = (cut_short_ ? std::string("\x18") : std::string()) + std::string(bytes);
  // The recovery stays published until the settings are back: the deadline of a request
  // to end may end the process in the middle of this. During the write it finds the
  // whole recovery, which cancels a restore cut short; after it, only the settings. A
  // stop waits for the whole write, then puts back only the settings too.
  posix::begin_terminal_write();
  posix::write_until(fd_, out, posix::monotonic_ms() + restore_write_ms);
  set_recovery("", "");
  posix::end_terminal_write();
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
  write_all(questions);
  // The answers come through the key decoder, which keeps the keys typed meanwhile. A
  // request to end cuts the wait short; a resize or a continue is followed afterwards.
  const long long deadline = posix::monotonic_ms() + wait_ms;
  asking_ = true;
  const auto answered = [&] {
    return done ? done(decoder_.answers()) : decoder_.answers().device_attributes;
  };
  while (!answered() && !gone_ && !signals_.termination_requested()) {
    const long long left = deadline - posix::monotonic_ms();
    if (left <= 0) break;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {signals_.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_input();
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) signals_.drain_wake();
  }
  asking_ = false;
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
  if (live) follow_terminal();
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
