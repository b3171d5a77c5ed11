/*
 * Turns a signal that would end the program into a clean-up, one line on standard error and then
 * the same signal again with its default action. Guards share one nesting depth: the first install
 * saves the old actions and sets the handler, the last uninstall puts them back. The handler and
 * the normal code meet in the written flag, the table of names and whatever
 * remove_temporaries_for_signal reads. Blocking a thread's signals is separate and uses only the
 * same signal set.
 */
#include "ending_signals.h"

#include <string.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "temporary_files.h"

namespace tival::pic {
namespace {

constexpr std::array fixed_signals{SIGHUP,
                                   SIGINT,
                                   SIGQUIT,
                                   SIGTERM,
                                   SIGUSR1,
                                   SIGUSR2,
                                   SIGALRM,
                                   SIGVTALRM,
                                   SIGPROF,
                                   SIGXCPU,
                                   SIGSTKFLT,
                                   SIGPWR,
                                   SIGIO};

volatile std::sig_atomic_t files_written = 0;

// Filled before the handler is installed, read only by it.
std::array<const char*, NSIG> signal_names{};

// Depth counts the live installs; a saved action counts only where caught is true, so uninstall
// leaves the other signals alone.
struct Installed {
  int depth = 0;
  std::array<struct sigaction, NSIG> saved{};
  std::array<bool, NSIG> caught{};
};
Installed installed;

// Appends text to the line being built in the handler; async-signal-safe.
void append(std::array<char, 160>& line, std::size_t& used, std::string_view text) {
  for (const char c : text) {
    // Text that does not fit is dropped without notice, so the line holds at most 159 bytes.
    if (used + 1 < line.size()) line[used++] = c;
  }
}

void append_number(std::array<char, 160>& line, std::size_t& used, int number) {
  std::array<char, 12> digits{};
  std::size_t count = 0;
  // Runs at least once, so 0 gives "0". Digits come out lowest first: 42 is stored as 2, 4 and
  // appended from the end.
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < digits.size());
  while (count > 0) append(line, used, std::string_view(&digits[--count], 1));
}

extern "C" void end_by_signal(int signal_number) {
  const int saved_errno = errno;
  remove_temporaries_for_signal();
  std::array<char, 160> line{};
  std::size_t used = 0;
  append(line, used, "tival-pic: ended by ");
  const char* name = signal_number > 0 && signal_number < NSIG
                         ? signal_names[static_cast<std::size_t>(signal_number)]
                         : nullptr;
  if (name != nullptr) {
    append(line, used, "SIG");
    append(line, used, name);
  } else {
    append(line, used, "signal ");
    append_number(line, used, signal_number);
  }
  append(line,
         used,
         files_written != 0 ? " after writing its files in full\n"
                            : "; nothing was written, every file is as it was\n");
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), used);
  // The default action must be back before the raise, or the signal would enter this handler
  // again.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  errno = saved_errno;
  ::raise(signal_number);  // delivered when the handler returns: the program ends by it
}

// The outermost installs the handler; uninstall undoes one install.
void install() {
  // An inner install changes nothing, so a note of written files made under an outer guard
  // survives it.
  if (installed.depth++ > 0) return;
  files_written = 0;
  struct sigaction action {};
  action.sa_handler = end_by_signal;
  // With the whole set masked, a second ending signal waits while the handler works.
  action.sa_mask = ending_signal_set();
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    const auto n = static_cast<std::size_t>(signal_number);
    installed.caught[n] = false;
    if (sigismember(&ending_signal_set(), signal_number) != 1) continue;
    signal_names[n] = ::sigabbrev_np(signal_number);
    if (::sigaction(signal_number, nullptr, &installed.saved[n]) != 0) continue;
    if (installed.saved[n].sa_handler != SIG_DFL) continue;  // ignored, or someone's own
    installed.caught[n] = ::sigaction(signal_number, &action, nullptr) == 0;
  }
}

void uninstall() {
  if (--installed.depth > 0) return;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    const auto n = static_cast<std::size_t>(signal_number);
    if (installed.caught[n]) ::sigaction(signal_number, &installed.saved[n], nullptr);
    installed.caught[n] = false;
  }
}

}  // namespace

const sigset_t& ending_signal_set() {
  // Built at the first call, which install makes before any handler is set.
  static const sigset_t set = [] {
    sigset_t made{};
    sigemptyset(&made);
    for (const int signal_number : fixed_signals) sigaddset(&made, signal_number);
    // The bounds of the real-time signals are known only at run time, so they cannot stand in the
    // constant array.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
      sigaddset(&made, signal_number);
    }
    return made;
  }();
  return set;
}

EndingSignals::EndingSignals() { install(); }

EndingSignals::~EndingSignals() { uninstall(); }

// No uninstall matches this one, so the depth stays above zero and later guards only nest inside
// it.
void catch_ending_signals_until_exit() { install(); }

// The earlier mask is kept and restored whole, so a nested hold does not let signals through
// early.
HeldSignals::HeldSignals() { ::pthread_sigmask(SIG_BLOCK, &ending_signal_set(), &before_); }

HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void note_files_written() { files_written = 1; }

}  // namespace tival::pic
