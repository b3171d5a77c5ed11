#include "platform/posix/posix_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/posix/signals.h"

namespace tival::platform::posix {

namespace {

// Whole hundredths of the current second.
int hundredths_of(long nanoseconds) { return static_cast<int>(nanoseconds / 10'000'000L); }

}  // namespace

TimeOfDay time_of_day_for(long seconds_since_epoch, long nanoseconds) {
  const std::time_t seconds = seconds_since_epoch;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // A leap second reads as the last second of its minute.
  return TimeOfDay{local.tm_hour,
                   local.tm_min,
                   local.tm_sec > 59 ? 59 : local.tm_sec,
                   hundredths_of(nanoseconds)};
}

TimeOfDay PosixClock::now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The hours, minutes and seconds change with the second only: the local time is
  // worked out once a second, and the readings within it take its hundredths.
  if (second_ != now.tv_sec) {
    time_of_second_ = time_of_day_for(now.tv_sec, 0);
    second_ = now.tv_sec;
  }
  TimeOfDay time = time_of_second_;
  time.hundredths = hundredths_of(now.tv_nsec);
  return time;
}

long long idle_ns_for(long long now_ns, int max_ms) {
  constexpr long long hundredth_ns = 10'000'000;
  // Past the start of the hundredth by this much, so a reading surely shows it.
  constexpr long long margin_ns = 200'000;
  if (max_ms <= 0) return 0;
  const long long end_ns = now_ns + max_ms * 1'000'000LL;
  const long long hundredth_start_ns = end_ns - end_ns % hundredth_ns;
  if (hundredth_start_ns <= now_ns) return end_ns - now_ns;
  return std::min(hundredth_start_ns + margin_ns, end_ns) - now_ns;
}

long long idle_ns(int max_ms) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return idle_ns_for(now.tv_sec * 1'000'000'000LL + now.tv_nsec, max_ms);
}

void PosixClock::idle(int max_ms) {
  if (max_ms <= 0 || signals_.flags_pending()) return;
  // A signal ends the idle early, so a request to end is followed at once.
  const long long wait_ns = idle_ns(max_ms);
  const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000LL),
                         static_cast<long>(wait_ns % 1'000'000'000LL)};
  pollfd wake{signals_.wake_fd(), POLLIN, 0};
  if (::ppoll(&wake, 1, &timeout, nullptr) > 0 && (wake.revents & POLLIN) != 0) {
    signals_.drain_wake();
  }
}

PosixStreams::PosixStreams(SignalState& signals, int input_fd, int output_fd)
    : signals_(signals),
      input_fd_(input_fd),
      output_fd_(output_fd),
      input_is_console_(::isatty(input_fd) == 1),
      output_is_console_(::isatty(output_fd) == 1) {}

InputByte PosixStreams::read_input_byte() {
  pollfd waiting{input_fd_, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&waiting, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0 || (waiting.revents & POLLNVAL) != 0) return InputByte{InputByteKind::End, 0};
  if (ready == 0) return InputByte{InputByteKind::NoneWaiting, 0};
  unsigned char byte = 0;
  ssize_t count = 0;
  do {
    count = ::read(input_fd_, &byte, 1);
  } while (count < 0 && errno == EINTR);
  if (count == 1) return InputByte{InputByteKind::Byte, byte};
  if (count < 0 && errno == EAGAIN) return InputByte{InputByteKind::NoneWaiting, 0};
  return InputByte{InputByteKind::End, 0};
}

void PosixStreams::write_output(std::string_view bytes) {
  while (!bytes.empty()) {
    // Standard output is shared with the shell and stays blocking: wait for room with
    // poll, so a write never blocks; a signal wakes the wait to look at the request.
    const bool ending = signals_.termination_requested();
    pollfd waiting[2] = {{output_fd_, POLLOUT, 0}, {signals_.wake_fd(), POLLIN, 0}};
    const nfds_t count = !ending && waiting[1].fd >= 0 ? 2 : 1;
    const int ready = ::poll(waiting, count, ending ? ending_write_ms : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 && output_failure_.empty()) output_failure_ = std::strerror(errno);
    if (ready <= 0) return;  // no room within the end's bound, or a failure: given up
    if ((waiting[1].revents & POLLIN) != 0) signals_.drain_wake();
    if ((waiting[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) continue;
    // Room for at least one byte: a one-byte write never blocks, a longer one may.
    const ssize_t written = ::write(output_fd_, bytes.data(), 1);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EPIPE && output_failure_.empty()) {
      output_failure_ = std::strerror(errno);
    }
    if (written <= 0) return;  // the rest given up
    bytes.remove_prefix(1);
  }
}

PosixOperatingSystem::PosixOperatingSystem(SignalState& signals)
    : signals_(signals),
      terminal_fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)),
      input_redirected_(::isatty(0) != 1) {
  install_signal_handlers();
}

bool PosixOperatingSystem::termination_requested() { return signals_.termination_requested(); }
int PosixOperatingSystem::termination_signal() { return signals_.termination_signal(); }

PosixOperatingSystem::~PosixOperatingSystem() {
  if (terminal_fd_ >= 0) ::close(terminal_fd_);
}

OsVersion PosixOperatingSystem::version() {
  // Start-up's checks ask for the old system's versions 2 and 2.10. A kernel's release
  // number counts something else (its 2.6 is not older than 2.10), and every Linux
  // kernel that can run this binary gives the show all it needs, so it passes both.
  return new_enough_version;
}

std::size_t PosixOperatingSystem::stack_limit_bytes() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return static_cast<std::size_t>(-1);
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool PosixOperatingSystem::break_checking() {
  termios settings{};
  if (terminal_fd_ < 0 || ::tcgetattr(terminal_fd_, &settings) != 0) return false;
  flow_control_ = (settings.c_iflag & IXON) != 0;
  quit_character_ = settings.c_cc[VQUIT];
  suspend_character_ = settings.c_cc[VSUSP];
  return (settings.c_lflag & ISIG) != 0;
}

void PosixOperatingSystem::set_break_checking(bool on) {
  termios settings{};
  if (terminal_fd_ < 0 || ::tcgetattr(terminal_fd_, &settings) != 0) return;
  if (on) {
    settings.c_lflag |= ISIG;
    if (flow_control_) settings.c_iflag |= IXON;
    settings.c_cc[VQUIT] = quit_character_;
    settings.c_cc[VSUSP] = suspend_character_;
  } else if (input_redirected_) {
    // The show does not read the terminal's keys, so its interrupt key stays the way
    // to end it: only that one signal key is left on.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    settings.c_cc[VQUIT] = _POSIX_VDISABLE;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  }
  ::tcsetattr(terminal_fd_, TCSANOW, &settings);
}

}  // namespace tival::platform::posix
