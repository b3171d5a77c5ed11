// Signals: the requests to end (SIGTERM, SIGHUP, SIGINT, SIGQUIT) become a flag and a
// byte on a self-pipe; a resize and a continue likewise. Every other signal whose
// default action ends the process restores the terminal first and then takes that
// default action, so the parent sees the real cause.
//
// A request to end also starts a deadline: when the program has not ended within
// end_deadline_ms (a display library blocked on a frozen server, a write that never
// returns), the signal path ends it: the terminal restored as after a crash, then the
// exit status the termination settled on, or else the requesting signal's own end.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <string_view>

namespace tival::platform::posix {

inline constexpr std::array ending_signals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// How long a request to end may take to be served before the signal path ends the
// process itself.
inline constexpr long long end_deadline_ms = 100;
// Besides these, the real-time signals, and SIGALRM when no request to end is pending
// (then it is the deadline). SIGPIPE is ignored: a write to a closed pipe fails instead.
inline constexpr std::array fatal_signals{SIGSEGV,
                                          SIGBUS,
                                          SIGFPE,
                                          SIGABRT,
                                          SIGILL,
                                          SIGTRAP,
                                          SIGSYS,
                                          SIGUSR1,
                                          SIGUSR2,
                                          SIGXCPU,
                                          SIGXFSZ,
                                          SIGPROF,
                                          SIGVTALRM,
                                          SIGIO,
                                          SIGPWR,
                                          SIGSTKFLT};

// Installs the handlers once; ignores SIGPIPE.
void install_signal_handlers();
// Whether a request to end has arrived, and the signal that brought it (0: none).
bool termination_requested();
int termination_signal();
// The read end of the self-pipe: readable once a signal has arrived.
int signal_wake_fd();
// Empties the self-pipe.
void drain_signal_wake();
// Whether a resize, a continue or a request to end waits to be followed, whatever the
// self-pipe holds.
bool signal_flags_pending();
// Whether the terminal was resized, or the process continued after a stop, since the
// last call.
bool take_resized();
bool take_continued();

// The signal state as the backends see it: handed to them, so that the requests to end,
// the resizes and the continues reach a backend through this object, never through the
// process-wide flags directly. Tests hand in their own.
class SignalState {
 public:
  virtual ~SignalState() = default;
  [[nodiscard]] virtual bool termination_requested() const = 0;
  [[nodiscard]] virtual int termination_signal() const = 0;
  // Readable once a signal has arrived; drain_wake() empties it.
  [[nodiscard]] virtual int wake_fd() const = 0;
  virtual void drain_wake() = 0;
  [[nodiscard]] virtual bool flags_pending() const = 0;
  virtual bool take_resized() = 0;
  virtual bool take_continued() = 0;
  // The program has begun to end and will exit with status: a deadline that cuts the
  // end short leaves with it too.
  virtual void ending_with(int /*status*/) {}
};

// This process's state, fed by the handlers of install_signal_handlers().
SignalState& process_signals();

// What the handlers write and set on the controlling terminal when the process stops or
// ends by a signal: leave is written and original set; after a continue, the settings
// in force before the stop come back and enter is written. Call again whenever the
// sequences change; the strings must stay alive.
void set_terminal_recovery(int terminal_fd, const termios& original, std::string_view leave,
                           std::string_view enter);
// Forgets the terminal: nothing to restore any more.
void clear_terminal_recovery();

// Bracket one whole write to the terminal: a stop that arrives in between is taken
// when the write is complete, or given up on a terminal that does not read; never inside
// an escape sequence.
void begin_terminal_write();
void end_terminal_write();
// Whether a stop waits for the write under way to be whole.
bool stop_waiting();

}  // namespace tival::platform::posix
