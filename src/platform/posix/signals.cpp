#include "platform/posix/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tival::platform::posix {
namespace {

volatile std::sig_atomic_t ending = 0;  // the signal that asked to end, 0 before one
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};

// The terminal recovery, read by the handlers: only plain data and a flag that says
// whether it is complete.
struct Recovery {
  int fd = -1;
  termios original{};
  const char* leave = nullptr;
  std::size_t leave_size = 0;
  const char* enter = nullptr;
  std::size_t enter_size = 0;
};
Recovery recovery{};
volatile std::sig_atomic_t recovery_ready = 0;

void write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
}

void wake() {
  const int saved = errno;
  const char byte = 1;
  if (wake_pipe[1] >= 0) (void)::write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void leave_terminal() {
  if (recovery_ready == 0) return;
  write_all(recovery.fd, recovery.leave, recovery.leave_size);
  ::tcsetattr(recovery.fd, TCSANOW, &recovery.original);
}

void on_end_request(int number) {
  ending = number;
  wake();
}

void on_resize(int) {
  resized = 1;
  wake();
}

void on_stop(int) {
  const int saved = errno;
  termios running{};
  const bool have_terminal = recovery_ready != 0 && ::tcgetattr(recovery.fd, &running) == 0;
  if (have_terminal) leave_terminal();
  std::signal(SIGTSTP, SIG_DFL);
  // The signal is blocked while its handler runs; let the stop through now.
  sigset_t stop{};
  ::sigemptyset(&stop);
  ::sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  struct sigaction again {};
  again.sa_handler = on_stop;
  ::sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &again, nullptr);
  if (have_terminal) {
    ::tcsetattr(recovery.fd, TCSANOW, &running);
    write_all(recovery.fd, recovery.enter, recovery.enter_size);
  }
  continued = 1;
  wake();
  errno = saved;
}

void on_crash(int number) {
  leave_terminal();
  std::signal(number, SIG_DFL);
  ::raise(number);
}

void handle(int number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(number, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) handle(number, on_end_request, SA_RESTART);
  handle(SIGWINCH, on_resize, SA_RESTART);
  handle(SIGTSTP, on_stop, SA_RESTART);
  for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL}) {
    handle(number, on_crash, SA_RESETHAND | SA_NODEFER);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

bool termination_requested() { return ending != 0; }
int termination_signal() { return ending; }

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake() {
  char buffer[64];
  if (wake_pipe[0] < 0) return;
  while (::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool take_resized() {
  const bool was = resized != 0;
  resized = 0;
  return was;
}

bool take_continued() {
  const bool was = continued != 0;
  continued = 0;
  return was;
}

void set_terminal_recovery(int terminal_fd, const termios& original, std::string_view leave,
                           std::string_view enter) {
  recovery_ready = 0;
  recovery.fd = terminal_fd;
  recovery.original = original;
  recovery.leave = leave.data();
  recovery.leave_size = leave.size();
  recovery.enter = enter.data();
  recovery.enter_size = enter.size();
  recovery_ready = 1;
}

void clear_terminal_recovery() { recovery_ready = 0; }

}  // namespace tival::platform::posix
