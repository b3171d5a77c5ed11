// The show: the picture wall, the blinking quarters and the credits.
#pragma once

#include "show/quadrant.h"

namespace tival::show {

// The graphics screen, the wall, the show, the credits and the normal end.
[[noreturn]] void main_sequence();

// Polls the keyboard and blinks random quarters until a poll finds a key.
void show_loop();
// Reloads the quarter's picture file and shows its alternate and base frames in turn,
// one to three times.
void blink_quadrant(const Quadrant& quadrant);
// Holds the frame on the screen until the clock has advanced by 0.3 seconds.
void blink_wait();
// The text screen with the five lines of the credits.
void show_credits();

// The author credit line of the credits.
inline constexpr std::string_view author_credit = "Pictures and program by the author of TiVal";
inline constexpr std::string_view credits_title = "TiVal";
inline constexpr std::string_view credits_date = "28. Januar 1994";

// Every record of the layers above services to its start-up value.
void reset_system_state();

}  // namespace tival::show
