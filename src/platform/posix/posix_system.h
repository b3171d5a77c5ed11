// The clock, the standard streams and the operating system on POSIX.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/signals.h"

namespace tival::platform::posix {

// The local time from clock_gettime and localtime_r, hundredths truncated.
TimeOfDay time_of_day_for(long seconds_since_epoch, long nanoseconds);

// How long an idle of at most max_ms lasts, in nanoseconds, when it is now now_ns of the
// real-time clock: until just past the last start of a hundredth of a second within
// max_ms, the first moment a reading shows that hundredth; max_ms itself when no
// hundredth starts within it.
long long idle_ns_for(long long now_ns, int max_ms);
// The same from the real-time clock's present time.
long long idle_ns(int max_ms);

class PosixClock : public Clock {
 public:
  explicit PosixClock(SignalState& signals) : signals_(signals) {}
  TimeOfDay now() override;
  // Waits as idle_ns() says, or until a signal arrives; backends with input to follow
  // override it.
  void idle(int max_ms) override;

 private:
  SignalState& signals_;
  // The last second read, and its local time with hundredths 0.
  std::optional<std::time_t> second_;
  TimeOfDay time_of_second_{};
};

// Standard input and output as descriptors 0 and 1. A byte of input is taken only after
// poll() with a zero timeout says one is there, so the descriptor shared with the shell
// never needs O_NONBLOCK. A write waits for room as long as it takes, and once the end
// is asked for, at most ending_write_ms for each byte: what the end still writes (the
// report again on the normal screen) gets through, and an output that is not read
// cannot hold the end.
inline constexpr int ending_write_ms = 50;

class PosixStreams final : public StandardStreams {
 public:
  explicit PosixStreams(SignalState& signals, int input_fd = 0, int output_fd = 1);
  bool input_is_console() override { return input_is_console_; }
  bool output_is_console() override { return output_is_console_; }
  InputByte read_input_byte() override;
  void write_output(std::string_view bytes) override;
  std::string output_failure() override { return output_failure_; }

 private:
  SignalState& signals_;
  int input_fd_;
  int output_fd_;
  std::string output_failure_;  // the first failed write's cause
  bool input_is_console_;
  bool output_is_console_;
};

// The version this system reports to start-up: the oldest that passes its checks.
inline constexpr OsVersion new_enough_version{2, 10};

// Break checking is the controlling terminal's ISIG (Ctrl-C, Ctrl-\ and Ctrl-Z as
// signals) together with IXON (Ctrl-S and Ctrl-Q as flow control): with both off, those
// keys arrive as the characters 3, 28, 26, 19 and 17. With standard input redirected the
// show reads no keys, so the interrupt key stays a signal (SIGINT, a request to end);
// the quit and suspend keys are switched off instead.
class PosixOperatingSystem final : public OperatingSystem {
 public:
  explicit PosixOperatingSystem(SignalState& signals);
  PosixOperatingSystem(const PosixOperatingSystem&) = delete;
  PosixOperatingSystem& operator=(const PosixOperatingSystem&) = delete;
  ~PosixOperatingSystem() override;
  OsVersion version() override;
  std::size_t stack_limit_bytes() override;
  bool break_checking() override;
  void set_break_checking(bool on) override;
  bool termination_requested() override;
  int termination_signal() override;
  void ending_with(int status) override { signals_.ending_with(status); }

 private:
  SignalState& signals_;
  int terminal_fd_ = -1;
  bool input_redirected_ = false;
  bool flow_control_ = false;  // IXON as break_checking() found it
  cc_t quit_character_ = _POSIX_VDISABLE;
  cc_t suspend_character_ = _POSIX_VDISABLE;
};

}  // namespace tival::platform::posix
