// Reals, the random generator and the conversions of Reals to whole numbers.
//
// A Real is stored in single precision (float). Arithmetic on Reals works in double:
// every value this system computes (a draw times 3 or 4 plus 1, the difference of two
// clock readings, the comparisons) is exact in double as in an 80-bit extended format,
// so double gives the same results, with SSE on every x86-64 and on other processors.
#pragma once

#include <cstdint>

namespace tival::services {

using Real = float;

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// The generator's 24-bit state; 327,680 at start, never reseeded.
struct GeneratorState {
  std::uint32_t state = 327'680;
};

GeneratorState& generator_state();
void reset_generator_state();

// Advances the generator and returns state / 2^24: 0 <= value < 1, exact.
Real random_number();

// The largest whole number not above x, kept as a Real value of working precision.
double floor_real(double x);
// x rounded to the nearest whole number (ties to even) as a 16-bit integer; raises
// "Overflow" for a value out of range, not a number or infinite.
std::int16_t round_to_int16(double x);
// The exact order of a relative to b.
Ordering compare_real(double a, double b);

// Sets rounding to nearest, ties to even, and clears the fault flags; false when the
// floating-point environment cannot be set up.
bool set_up_arithmetic();
// Gives the floating-point environment back as start-up found it.
void shut_down_arithmetic();
// Raises the error for a floating-point fault flagged since the last check: 6 for an
// invalid operation or an overflow, 11 for a division by zero; then clears the flags.
void check_real_faults();
// Stores a working-precision value into a Real, checking for overflow.
Real to_real(double value);

}  // namespace tival::services
