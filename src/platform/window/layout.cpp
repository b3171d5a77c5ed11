#include "platform/window/layout.h"

#include <algorithm>

namespace tival::platform::window {

Rect picture_rect(Size output) {
  if (output.width <= 0 || output.height <= 0) return {};
  // In long arithmetic: a window is never that large, but the product must not wrap.
  const long long w = output.width;
  const long long h = output.height;
  long long width = w;
  long long height = (w * 3 + 2) / 4;
  if (height > h) {
    height = h;
    width = std::min(w, (h * 4 + 1) / 3);
  }
  return Rect{static_cast<int>((w - width) / 2),
              static_cast<int>((h - height) / 2),
              static_cast<int>(width),
              static_cast<int>(height)};
}

Size initial_window_size(Size desktop) {
  const long long fit_w = static_cast<long long>(desktop.width) * 3 / 4 / 320;
  const long long fit_h = static_cast<long long>(desktop.height) * 3 / 4 / 240;
  const int multiple = static_cast<int>(std::clamp(std::min(fit_w, fit_h), 2LL, 16LL));
  return Size{320 * multiple, 240 * multiple};
}

}  // namespace tival::platform::window
