// Graphics in one display, text in another: the show's graphics screen in a window, its
// text screen (the credits, the report after an error) in the terminal the program was
// started from. While the graphics are shown, keystrokes come from both; afterwards the
// text display has the keyboard and the clock to itself.
#pragma once

#include "platform/platform.h"

namespace tival::platform {

// A display with its keyboard and idle clock.
struct DisplayParts {
  Display& display;
  Keyboard& keyboard;
  Clock& clock;
};

class SplitDisplay final : public Display, public Keyboard, public Clock {
 public:
  // os: whose termination request ends a wait for a key while the graphics are shown
  // (a closed window is one).
  SplitDisplay(DisplayParts graphics, DisplayParts text, OperatingSystem& os)
      : graphics_(graphics), text_(text), os_(os) {}

  void record_start_state() override;
  bool can_show_graphics() override;
  void show_graphics() override { graphics_.display.show_graphics(); }
  void show_text(int columns, int rows) override;
  void present_graphics(const Frame& frame, const Palette& palette) override {
    graphics_.display.present_graphics(frame, palette);
  }
  void present_text(const TextScreen& screen) override { text_.display.present_text(screen); }
  void bell() override { text_.display.bell(); }
  void restore_start_state() override;
  bool restore_discards_screen() override { return text_.display.restore_discards_screen(); }

  std::optional<KeyStroke> take_key() override;
  void discard_keys() override;
  KeyStroke wait_key() override;

  TimeOfDay now() override { return graphics_open_ ? graphics_.clock.now() : text_.clock.now(); }
  void idle(int max_ms) override;

 private:
  // Leaves the graphics display, which has done its part.
  void close_graphics();

  DisplayParts graphics_;
  DisplayParts text_;
  OperatingSystem& os_;
  bool graphics_open_ = false;  // the graphics display can show, and has the keyboard too
};

}  // namespace tival::platform
