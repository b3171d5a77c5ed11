#include "platform/select/split_display.h"

#include <algorithm>

namespace tival::platform {
namespace {

// While the graphics display waits, keys typed on the text display are looked at this
// often: the two have no wait in common.
constexpr int text_keys_slice_ms = 100;
constexpr KeyStroke enter_key{'\r', 0x1C, false};

}  // namespace

void SplitDisplay::record_start_state() {
  graphics_.display.record_start_state();
  text_.display.record_start_state();
}

bool SplitDisplay::can_show_graphics() {
  graphics_open_ = graphics_.display.can_show_graphics();
  return graphics_open_;
}

void SplitDisplay::close_graphics() {
  if (!graphics_open_) return;
  graphics_.display.restore_start_state();
  graphics_open_ = false;
}

void SplitDisplay::show_text(int columns, int rows) {
  close_graphics();
  text_.display.show_text(columns, rows);
}

void SplitDisplay::restore_start_state() {
  close_graphics();
  text_.display.restore_start_state();
}

std::optional<KeyStroke> SplitDisplay::take_key() {
  if (graphics_open_) {
    if (const auto key = graphics_.keyboard.take_key()) return key;
  }
  return text_.keyboard.take_key();
}

void SplitDisplay::discard_keys() {
  if (graphics_open_) graphics_.keyboard.discard_keys();
  text_.keyboard.discard_keys();
}

KeyStroke SplitDisplay::wait_key() {
  while (graphics_open_) {
    if (const auto key = take_key()) return *key;
    // Nothing will come once the program is asked to end.
    if (os_.termination_requested()) return enter_key;
    idle(text_keys_slice_ms);
  }
  return text_.keyboard.wait_key();
}

void SplitDisplay::idle(int max_ms) {
  if (!graphics_open_) {
    text_.clock.idle(max_ms);
    return;
  }
  if (max_ms > 0) graphics_.clock.idle(std::min(max_ms, text_keys_slice_ms));
  text_.clock.idle(0);
}

}  // namespace tival::platform
