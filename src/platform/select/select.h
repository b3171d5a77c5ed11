// Chooses the backends for this run. This folder is the one place that puts backends
// together (the terminal, the window, the composite of the two); each backend folder
// gives it only its entry.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace tival::platform {

// Owns the backends of the chosen platform.
class Backends {
 public:
  virtual ~Backends() = default;
  virtual Platform& platform() = 0;
};

// TIVAL_DISPLAY=terminal or window picks one; unset, the terminal is taken when there
// is a controlling terminal, else the window when a window system answers. Without
// either the display cannot show the graphics screen.
std::unique_ptr<Backends> select_backends();

// tival --probe: asks the terminal as the terminal display would and prints what it was
// told and would choose; the exit status.
int probe_terminal();

}  // namespace tival::platform
