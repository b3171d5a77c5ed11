// Signals: the requests to end (SIGTERM, SIGHUP, SIGINT, SIGQUIT) become a flag and a
// byte on a self-pipe; a resize and a continue after a stop likewise. Crashes restore
// the terminal before the default action runs.
#pragma once

#include <termios.h>

#include <string_view>

namespace tival::platform::posix {

// Installs the handlers once; ignores SIGPIPE.
void install_signal_handlers();
// Whether a request to end has arrived.
bool termination_requested();
// The signal of the last request to end, 0 before one has arrived.
int termination_signal();
// The read end of the self-pipe: readable once a signal has arrived.
int signal_wake_fd();
// Empties the self-pipe.
void drain_signal_wake();
// Whether the terminal was resized, or the process continued after a stop, since the
// last call.
bool take_resized();
bool take_continued();

// What the handlers write and set on the controlling terminal when the process stops or
// crashes: leave is written and original set; after a continue, the settings in force
// before the stop come back and enter is written. Call again whenever the sequences
// change; the strings must stay alive.
void set_terminal_recovery(int terminal_fd, const termios& original, std::string_view leave,
                           std::string_view enter);
// Forgets the terminal: nothing to restore any more.
void clear_terminal_recovery();

}  // namespace tival::platform::posix
