#include "platform/posix/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/posix/terminal_writes.h"

namespace tival::platform::posix {
namespace {

volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t writing = 0;          // a whole write to the terminal is under way
volatile std::sig_atomic_t stop_deferred = 0;    // the stop signal that arrived during it
volatile std::sig_atomic_t settled_status = -1;  // the exit status of an end under way
int wake_pipe[2] = {-1, -1};
timer_t deadline_timer{};
bool have_deadline_timer = false;

// The longest a handler spends writing the leave sequences to a terminal that does not
// read them.
constexpr long long recovery_write_ms = 50;

// The terminal recovery, read by the handlers. Two slots: the program fills the one not
// in use, and a signal fence orders those stores before the index that publishes it, so
// a handler sees either the old recovery or the new one, whole.
struct Recovery {
  int fd = -1;
  termios original{};
  const char* leave = nullptr;
  std::size_t leave_size = 0;
  const char* enter = nullptr;
  std::size_t enter_size = 0;
};
std::array<Recovery, 2> recoveries{};
volatile std::sig_atomic_t recovery_slot = -1;  // -1: nothing to restore

const Recovery* published_recovery() {
  const int slot = recovery_slot;
  std::atomic_signal_fence(std::memory_order_acquire);
  return slot < 0 ? nullptr : &recoveries[static_cast<std::size_t>(slot)];
}

void wake() {
  const int saved = errno;
  const char byte = 1;
  if (wake_pipe[1] >= 0) {
    // A full pipe is awake already: a write that fails loses nothing.
    const ssize_t written = ::write(wake_pipe[1], &byte, 1);
    static_cast<void>(written);
  }
  errno = saved;
}

void leave_terminal(const Recovery& recovery) {
  write_until(recovery.fd,
              std::string_view(recovery.leave, recovery.leave_size),
              monotonic_ms() + recovery_write_ms);
  // From the background, setting the terminal raises SIGTTOU; putting back the settings
  // as found must neither stop the process nor run the stop handler inside this one.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTTOU, &ignore, &previous);
  ::tcsetattr(recovery.fd, TCSANOW, &recovery.original);
  ::sigaction(SIGTTOU, &previous, nullptr);
}

void handle(int number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(number, &action, nullptr);
}

void unblock(int number) {
  sigset_t set{};
  ::sigemptyset(&set);
  ::sigaddset(&set, number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Restores the terminal, then lets the signal's default action end the process, so the
// parent sees the real cause.
void end_by_default_action(int number) {
  if (const Recovery* recovery = published_recovery()) leave_terminal(*recovery);
  handle(number, SIG_DFL, 0);
  unblock(number);
  ::raise(number);
}

// Arms the deadline for a request to end. timer_settime is async-signal-safe.
void start_deadline() {
  if (!have_deadline_timer) return;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(end_deadline_ms / 1000);
  when.it_value.tv_nsec = static_cast<long>((end_deadline_ms % 1000) * 1'000'000L);
  ::timer_settime(deadline_timer, 0, &when, nullptr);
}

void on_end_request(int number) {
  // A second request while the first is being served ends the process at once.
  if (ending_signal != 0) end_by_default_action(number);
  ending_signal = number;
  start_deadline();
  wake();
}

// The deadline of a request to end (or a SIGALRM from outside, which ends the process
// like any other fatal signal).
void on_alarm(int number) {
  const int requested = ending_signal;
  if (requested == 0) end_by_default_action(number);
  const int status = settled_status;
  if (status >= 0) {
    if (const Recovery* recovery = published_recovery()) leave_terminal(*recovery);
    ::_exit(status);
  }
  end_by_default_action(requested);
}

void on_resize(int) {
  resized = 1;
  wake();
}

void on_continue(int) {
  continued = 1;
  wake();
}

void on_stop(int);

// The stop signals: the suspend key, and reading or setting the terminal from the
// background (or the same signals sent by kill).
constexpr std::array<int, 3> stop_signals{SIGTSTP, SIGTTIN, SIGTTOU};

// Leaves the terminal as found, stops, and takes it over again after the continue.
void stop_now(int number) {
  const int saved = errno;
  stop_deferred = 0;
  const Recovery* recovery = published_recovery();
  termios running{};
  const bool have_terminal = recovery != nullptr && ::tcgetattr(recovery->fd, &running) == 0;
  if (have_terminal) leave_terminal(*recovery);
  for (int stop : stop_signals) handle(stop, SIG_DFL, 0);
  // The signal is blocked while its handler runs; let the stop through now.
  unblock(number);
  ::raise(number);  // stops here until SIGCONT
  // Continued in the background, taking the terminal again stops the process by
  // SIGTTOU's default action until the shell brings it to the foreground.
  unblock(SIGTTOU);
  if (have_terminal) {
    ::tcsetattr(recovery->fd, TCSANOW, &running);
    write_until(recovery->fd,
                std::string_view(recovery->enter, recovery->enter_size),
                monotonic_ms() + recovery_write_ms);
  }
  for (int stop : stop_signals) handle(stop, on_stop, SA_RESTART);
  continued = 1;
  wake();
  errno = saved;
}

void on_stop(int number) {
  // In the middle of a write the leave sequence would land inside an escape sequence:
  // the stop waits until the write is whole.
  // The writer is woken: on a terminal that does not read, it gives up the write after a
  // short wait for room.
  if (writing != 0) {
    stop_deferred = number;
    wake();
    return;
  }
  stop_now(number);
}

void on_crash(int number) { end_by_default_action(number); }

// A library that ends the process with exit() (Xlib when the X server goes away) skips
// the termination; the terminal is still left as it was found.
void restore_at_exit() {
  if (const Recovery* recovery = published_recovery()) leave_terminal(*recovery);
}

// The crash handlers run on their own stack, so a stack overflow is restored too.
void set_up_crash_stack() {
  static std::array<char, 64 * 1024> crash_stack{};
  stack_t stack{};
  stack.ss_sp = crash_stack.data();
  stack.ss_size = crash_stack.size();
  ::sigaltstack(&stack, nullptr);
}

}  // namespace

void install_signal_handlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  set_up_crash_stack();
  std::atexit(restore_at_exit);
  sigevent deadline{};
  deadline.sigev_notify = SIGEV_SIGNAL;
  deadline.sigev_signo = SIGALRM;
  have_deadline_timer = ::timer_create(CLOCK_MONOTONIC, &deadline, &deadline_timer) == 0;
  handle(SIGALRM, on_alarm, SA_RESTART | SA_ONSTACK);
  for (int number : ending_signals) handle(number, on_end_request, SA_RESTART);
  handle(SIGWINCH, on_resize, SA_RESTART);
  handle(SIGCONT, on_continue, SA_RESTART);
  for (int number : stop_signals) handle(number, on_stop, SA_RESTART);
  for (int number : fatal_signals) {
    handle(number, on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    handle(number, on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  }
  // A write to a closed pipe or socket fails with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  // The signal mask is inherited: a parent that blocked one of these would keep a
  // request to end, the deadline or a stop from ever reaching the handlers.
  sigset_t handled{};
  ::sigemptyset(&handled);
  ::sigaddset(&handled, SIGALRM);
  ::sigaddset(&handled, SIGWINCH);
  ::sigaddset(&handled, SIGCONT);
  for (int number : ending_signals) ::sigaddset(&handled, number);
  for (int number : stop_signals) ::sigaddset(&handled, number);
  for (int number : fatal_signals) ::sigaddset(&handled, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) ::sigaddset(&handled, number);
  ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

bool termination_requested() { return ending_signal != 0; }

int termination_signal() { return ending_signal; }

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake() {
  char buffer[64];
  if (wake_pipe[0] < 0) return;
  while (::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool signal_flags_pending() { return resized != 0 || continued != 0 || ending_signal != 0; }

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
  const int slot = recovery_slot == 0 ? 1 : 0;
  Recovery& next = recoveries[static_cast<std::size_t>(slot)];
  next.fd = terminal_fd;
  next.original = original;
  next.leave = leave.data();
  next.leave_size = leave.size();
  next.enter = enter.data();
  next.enter_size = enter.size();
  std::atomic_signal_fence(std::memory_order_release);
  recovery_slot = slot;
}

void clear_terminal_recovery() { recovery_slot = -1; }

void begin_terminal_write() {
  writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool stop_waiting() { return stop_deferred != 0; }

void end_terminal_write() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (const int number = stop_deferred; number != 0) {
    stop_deferred = 0;
    stop_now(number);
  }
}

namespace {

class ProcessSignals final : public SignalState {
 public:
  [[nodiscard]] bool termination_requested() const override {
    return posix::termination_requested();
  }
  [[nodiscard]] int termination_signal() const override { return posix::termination_signal(); }
  [[nodiscard]] int wake_fd() const override { return signal_wake_fd(); }
  void drain_wake() override { drain_signal_wake(); }
  [[nodiscard]] bool flags_pending() const override { return signal_flags_pending(); }
  bool take_resized() override { return posix::take_resized(); }
  bool take_continued() override { return posix::take_continued(); }
  void ending_with(int status) override { settled_status = status < 0 ? 0 : status; }
};

}  // namespace

SignalState& process_signals() {
  static ProcessSignals state;
  return state;
}

}  // namespace tival::platform::posix
