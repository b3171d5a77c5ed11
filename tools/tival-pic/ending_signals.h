// The signals that end the tool, caught on the main thread only: the handler removes the
// temporary files, says in one line whether the files had been written, and ends the
// program by the same signal, so that its status is 128 + the signal.
#pragma once

#include <signal.h>

namespace tival::pic {

// The signals caught: every one whose default action ends the program, but the faults
// of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) and
// SIGKILL, which cannot be caught.
const sigset_t& ending_signal_set();

// While one lives, the ending signals that are not ignored (nohup, a background job) are
// caught as above. Guards nest: the outermost installs the handler and puts back what
// was there before.
class EndingSignals {
 public:
  EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;
  ~EndingSignals();
};

// Catches them as EndingSignals does from now until the program has ended, its static
// objects and exit handlers included; for main.
void catch_ending_signals_until_exit();

// While it lives, this thread holds the ending signals off: they wait, pending, until it
// goes. A thread started meanwhile (the image library's workers) inherits the mask and so
// never takes one: they are handled on the main thread, once it lets them through.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  sigset_t before_{};
};

// From now on, the line said at a signal is that the files had been written in full.
void note_files_written();

}  // namespace tival::pic
