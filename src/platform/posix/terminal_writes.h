// Writes to the terminal that never hang the program on a terminal that stops reading:
// the descriptor is non-blocking and each wait for room goes through poll().
#pragma once

#include <cstddef>
#include <string_view>

namespace tival::platform::posix {

class SignalState;

// Milliseconds of the monotonic clock. Async-signal-safe.
long long monotonic_ms();

// Writes the bytes to a non-blocking descriptor, waiting for room at most until
// deadline_ms of monotonic_ms(); the count written. Async-signal-safe.
std::size_t write_until(int fd, std::string_view bytes, long long deadline_ms);

// How long a stop that arrives during a write waits for room on a terminal that has
// stopped reading.
inline constexpr long long stop_room_wait_ms = 50;

// Writes the bytes, waiting for room as long as it takes, but gives up the rest once the
// program has been asked to end, or once a stop has waited stop_room_wait_ms for room;
// true when everything was written.
bool write_unless_ending(int fd, std::string_view bytes, SignalState& signals);

}  // namespace tival::platform::posix
