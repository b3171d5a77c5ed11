// What a display shows: nothing yet, the graphics screen or the text screen. Every display
// keeps it to know what a mode switch or a redraw must bring back.
#pragma once

#include <cstdint>

namespace tival::platform {

enum class Shown : std::uint8_t { StartUp, Graphics, Text };

}  // namespace tival::platform
