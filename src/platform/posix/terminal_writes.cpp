#include "platform/posix/terminal_writes.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/posix/signals.h"

namespace tival::platform::posix {

long long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

std::size_t write_until(int fd, std::string_view bytes, long long deadline_ms) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const long long left_ms = deadline_ms - monotonic_ms();
    if (left_ms <= 0) break;
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, static_cast<int>(left_ms)) < 0 && errno != EINTR) break;
  }
  return written;
}

bool write_unless_ending(int fd, std::string_view bytes, SignalState& signals) {
  long long stop_since_ms = -1;  // since when a stop has waited for room
  while (!bytes.empty()) {
    if (signals.termination_requested()) return false;
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      stop_since_ms = -1;  // the terminal reads: the write goes on
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    // A stop waits for the write while the terminal reads; once it has waited
    // stop_room_wait_ms for room, the rest is given up and the stop taken.
    int wait_ms = -1;
    if (stop_waiting()) {
      const long long now = monotonic_ms();
      if (stop_since_ms < 0) stop_since_ms = now;
      const long long left_ms = stop_since_ms + stop_room_wait_ms - now;
      if (left_ms <= 0) return false;
      wait_ms = static_cast<int>(left_ms);
    }
    // Room on the terminal, or a signal: a request to end is seen at the loop's top.
    pollfd waiting[2] = {{fd, POLLOUT, 0}, {signals.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(waiting, waiting[1].fd >= 0 ? 2 : 1, wait_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (waiting[1].revents & POLLIN) != 0) signals.drain_wake();
  }
  return true;
}

}  // namespace tival::platform::posix
