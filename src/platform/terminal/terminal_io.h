// The controlling terminal's input and output: our own descriptor of it, its raw mode,
// whole writes that give way to a request to end, the wait for input or a signal, the
// decoding of what it sends into keys and answers, and its resizes and continues. As
// keyboard and clock it reads only: what was drawn is the display's to write first.
//
// Keys and answers come in one queue. What was typed and not taken as a key when the
// terminal is handed back goes back into the terminal's input, in the order typed, and
// answers still on their way are waited for and dropped, so the shell gets the keys and
// never an answer.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/signals.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/picture_renderer.h"

namespace tival::platform::terminal {

// How long after the questions the end waits for answers that have not come: an answer
// comes one round trip after its question, and a second is more than the round trip of
// any link a terminal is used over (across the world by ssh about 0.3 s, a
// geostationary satellite about 0.6 s). Only a show that ends sooner waits, and only on
// a terminal that has not answered.
inline constexpr long long late_answer_wait_ms = 1000;
// The same wait within a request to end, whose deadline must not be reached.
inline constexpr long long ending_answer_wait_ms = 40;
// The most bytes given back: what the terminal's input queue holds.
inline constexpr std::size_t max_given_back_bytes = 4095;

// Puts bytes into the input of the terminal fd with TIOCSTI, read then as if typed;
// false once the kernel refuses (dev.tty.legacy_tiocsti off).
bool give_back_input(int fd, std::string_view bytes);

class TerminalIo final : public Keyboard, public Clock {
 public:
  // Puts bytes back into the terminal's input as if typed; false when the kernel forbids
  // it.
  using GiveBack = std::function<bool(int fd, std::string_view bytes)>;

  // Opens the controlling terminal, if there is one; follow is called when the screen
  // must be drawn again: after a continue, or a resize that changed the size; answered
  // when the answers to the questions come after the wait for them.
  TerminalIo(posix::SignalState& signals, std::function<void()> follow,
             std::function<void()> answered);
  // Takes over fd, an open descriptor of a terminal (a pseudo-terminal in tests).
  TerminalIo(int fd, posix::SignalState& signals, std::function<void()> follow,
             std::function<void()> answered = {}, GiveBack give_back = give_back_input);
  TerminalIo(const TerminalIo&) = delete;
  TerminalIo& operator=(const TerminalIo&) = delete;
  ~TerminalIo() override;

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // Whether the settings were recorded and raw mode is on.
  [[nodiscard]] bool raw() const { return recorded_; }
  // Records the settings, publishes what a stop or a fatal signal writes, then switches
  // to raw mode; false without a terminal.
  bool enter_raw_mode(std::string_view leave, std::string_view enter);
  // Writes the end's bytes (what fits within a short bound, after a CAN when a write
  // was cut), drops the answers still to come (waiting for them up to
  // late_answer_wait_ms after the questions), gives the keys typed and not taken back to
  // the terminal's input, and puts the settings back as recorded: typed keys reach
  // whoever reads the terminal next, in their order.
  void leave_raw_mode(std::string_view bytes);
  // What a stop or a fatal signal writes on the terminal, and a continue after a stop.
  // The strings are copied and kept alive while they are published.
  void set_recovery(std::string_view leave, std::string_view enter);

  // One whole write, waiting for room on the terminal; given up when the end is asked
  // (false), after which what the terminal shows is unknown.
  bool write_all(std::string_view bytes);

  // Asks the terminal and takes its answers, waiting wait_ms at most in all: the last
  // question must be one every terminal answers (the device attributes), or done tells
  // when the answers wanted are all there. Answers that come later are taken while the
  // show runs (answered is called then) and dropped at the end.
  void ask(std::string_view questions, int wait_ms,
           const std::function<bool(const TerminalAnswers&)>& done = {});
  // Whether the answer to the last question has come (or, given done, what it asks).
  [[nodiscard]] bool answered() const {
    return done_ ? done_(decoder_.answers()) : decoder_.answers().device_attributes;
  }
  [[nodiscard]] const TerminalAnswers& answers() const { return decoder_.answers(); }
  // Every byte the terminal sent while it was asked, answers and keys, as it came.
  [[nodiscard]] const std::string& heard() const { return heard_; }
  [[nodiscard]] TerminalSize size() const { return size_; }
  void read_size();
  // Whether the terminal hung up: nothing more to read.
  [[nodiscard]] bool gone() const { return gone_; }

  std::optional<KeyStroke> take_key() override;
  void discard_keys() override;
  KeyStroke wait_key() override;
  TimeOfDay now() override { return clock_.now(); }
  void idle(int max_ms) override;

 private:
  // Waits at most wait_ns (-1: without bound) for input or a signal, reads what the
  // terminal has sent and follows resizes and continues.
  void pump(long long wait_ns);
  void read_input();
  void follow_terminal();
  // At the end: reads what the terminal has sent and, while the answers may still come,
  // waits for them; then gives back what was typed.
  void settle_input(long long leaving_ms);
  // Reads all the terminal has sent so far, up to the bound of what can be given back.
  void read_waiting();

  posix::SignalState& signals_;
  std::function<void()> follow_;
  int fd_ = -1;
  bool recorded_ = false;
  termios original_{};
  TerminalSize size_{};
  TerminalSize text_area_cell_{0, 0, 0, 0};  // the cell size from the text area told
  bool gone_ = false;
  bool cut_short_ = false;  // a write was given up part way
  KeyDecoder decoder_;
  long long partial_since_ms_ = 0;
  bool asking_ = false;
  std::function<bool(const TerminalAnswers&)> done_;  // when the answers are all there
  std::string heard_;
  posix::PosixClock clock_;
  // The published recovery strings: two pairs, so the one a handler may be reading is
  // never the one being changed.
  struct Recovery {
    std::string leave;
    std::string enter;
  };
  std::array<Recovery, 2> recovery_;
  std::size_t recovery_slot_ = 0;
  // The questions were asked and their answers had not come when the wait ended.
  bool answers_late_ = false;
  long long asked_at_ms_ = 0;
  std::size_t read_at_end_bytes_ = 0;
  std::function<void()> answered_;
  GiveBack give_back_;
};

}  // namespace tival::platform::terminal
