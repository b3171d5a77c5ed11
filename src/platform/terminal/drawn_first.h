// The promise the terminal display keeps: what was drawn is visible before the next
// clock reading, key or output. Presents only hold the picture back, so a frame drawn
// and drawn over before anyone looks costs nothing; every way the program looks out
// (the clock, the keyboard, standard input and output) passes through here, which has
// what was drawn written first.
#pragma once

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace tival::platform::terminal {

// Drawing held back until someone looks.
class HeldDrawing {
 public:
  virtual ~HeldDrawing() = default;
  // Writes what was drawn since the last write, in one write.
  virtual void flush() = 0;
  // Standard output is about to write bytes on the terminal, after the flush.
  virtual void before_console_output(std::string_view bytes) = 0;
  // Shows a line of words under what standard output wrote on the graphics screen, which
  // the end takes away with that screen; elsewhere it shows nothing.
  virtual void show_words(std::string_view line) = 0;
};

// The keyboard and the clock, each read after the drawing is on the terminal.
class DrawnFirst final : public Keyboard, public Clock {
 public:
  DrawnFirst(HeldDrawing& drawing, Keyboard& keys, Clock& clock)
      : drawing_(drawing), keys_(keys), clock_(clock) {}

  std::optional<KeyStroke> take_key() override;
  void discard_keys() override;
  KeyStroke wait_key() override;
  TimeOfDay now() override;
  void idle(int max_ms) override;

 private:
  HeldDrawing& drawing_;
  Keyboard& keys_;
  Clock& clock_;
};

// Standard input and output likewise: a report comes after the picture it is about.
class TerminalStreams final : public StandardStreams {
 public:
  TerminalStreams(StandardStreams& streams, HeldDrawing& drawing)
      : streams_(streams), drawing_(drawing) {}
  bool input_is_console() override { return streams_.input_is_console(); }
  bool output_is_console() override { return streams_.output_is_console(); }
  InputByte read_input_byte() override;
  void write_output(std::string_view bytes) override;
  std::string output_failure() override { return streams_.output_failure(); }
  // Under the report on the terminal, while the key prompt waits.
  void show_error_line(std::string_view line) override;

 private:
  StandardStreams& streams_;
  HeldDrawing& drawing_;
};

}  // namespace tival::platform::terminal
