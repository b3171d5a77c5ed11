// Where the picture goes in the window: pure arithmetic on sizes in pixels.
#pragma once

namespace tival::platform::window {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(Rect, Rect) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

// The largest rectangle of width : height 4 : 3 (to the nearest pixel) that fits the
// output, centred; empty for an empty output.
Rect picture_rect(Size output);

// The window's first size: the largest whole multiple of 320 x 240 that fits three
// quarters of the desktop, at least 640 x 480.
Size initial_window_size(Size desktop);

}  // namespace tival::platform::window
