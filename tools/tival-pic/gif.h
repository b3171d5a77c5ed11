// The recorded show as an animated GIF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace tival::pic {

// A screen as it stood, and for how long, in hundredths of a second. The screen is
// another's: the recording keeps the frames.
struct TimedFrame {
  const platform::Frame* pixels = nullptr;
  std::uint32_t delay_cs = 0;
};

// The rectangle [left, right) x [top, bottom) in which two screens differ; empty when
// they are equal.
struct Changed {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
};
Changed changed_rectangle(const platform::Frame& before, const platform::Frame& after);

// The animated GIF of the frames: the 16 palette colours as its global table, the first
// frame whole and each later one only its changed rectangle, each kept on screen for its
// delay, looping forever. Every pixel is `scale` wide and 1.2 * scale tall (nearest
// rows), as the screen shows it.
std::vector<std::uint8_t> encode_gif(const std::vector<TimedFrame>& frames, std::size_t scale);

}  // namespace tival::pic
