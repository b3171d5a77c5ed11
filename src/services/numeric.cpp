/*
 * Holds the random generator and the checked conversions out of double. The generator and the
 * saved floating-point environment are file-wide state. set_up_arithmetic must run first, because
 * round_to_int16 relies on its rounding mode; shut_down_arithmetic undoes it.
 */
#include "services/numeric.h"

#include <cfenv>
#include <cmath>

#include "services/errors.h"

namespace tival::services {
namespace {

constexpr std::uint32_t multiplier = 0xFD43FD;
constexpr std::uint32_t increment = 0xC39EC3;
constexpr std::uint32_t state_mask = 0xFFFFFF;
constexpr float state_scale = 1.0F / 16'777'216.0F;

GeneratorState generator{};
std::fenv_t start_environment{};
bool environment_saved = false;

// WebAssembly keeps no floating-point status flags: there the flag tests find nothing,
// and to_real checks its result itself.
#if defined(FE_INVALID) && defined(FE_OVERFLOW) && defined(FE_DIVBYZERO)
constexpr int invalid_flag = FE_INVALID;
constexpr int overflow_flag = FE_OVERFLOW;
constexpr int division_flag = FE_DIVBYZERO;
#else
constexpr int invalid_flag = 0;
constexpr int overflow_flag = 0;
constexpr int division_flag = 0;
#endif

}  // namespace

GeneratorState& generator_state() { return generator; }
void reset_generator_state() { generator = GeneratorState{}; }

Real random_number() {
  // Wrapping at 32 bits does no harm, since the mask keeps only the low 24. From 327,680 the first
  // state is 11,837,123, a draw of about 0.70555.
  generator.state = (generator.state * multiplier + increment) & state_mask;
  return static_cast<Real>(generator.state) * state_scale;
}

double floor_real(double x) { return std::floor(x); }

std::int16_t round_to_int16(double x) {
  // A NaN would slip through both range comparisons below, so it is stopped here.
  if (!std::isfinite(x)) raise_error(Error::Overflow);
  // The environment rounds to nearest with ties to even, which nearbyint follows.
  const double rounded = std::nearbyint(x);
  // Tested after rounding and before the cast: 32,767.4 passes as 32,767, while 32,767.5 rounds to
  // 32,768 and raises.
  if (rounded < -32'768.0 || rounded > 32'767.0) raise_error(Error::Overflow);
  return static_cast<std::int16_t>(rounded);
}

Ordering compare_real(double a, double b) {
  if (a < b) return Ordering::Less;
  if (a > b) return Ordering::Greater;
  return Ordering::Equal;
}

bool set_up_arithmetic() {
  environment_saved = std::fegetenv(&start_environment) == 0;
  if (std::fesetround(FE_TONEAREST) != 0) return false;
  return std::feclearexcept(FE_ALL_EXCEPT) == 0;
}

void shut_down_arithmetic() {
  if (environment_saved) std::fesetenv(&start_environment);
  environment_saved = false;
}

void check_real_faults() {
  const int raised = std::fetestexcept(invalid_flag | overflow_flag | division_flag);
  // Cleared before raising, so the flags do not linger; overflow wins when a division fault is
  // flagged too.
  std::feclearexcept(FE_ALL_EXCEPT);
  if ((raised & (invalid_flag | overflow_flag)) != 0) raise_error(Error::Overflow);
  if ((raised & division_flag) != 0) raise_error(Error::DivisionByZero);
}

Real to_real(double value) {
  // The division flag is left standing, so an earlier division by zero is still raised below.
  std::feclearexcept(overflow_flag | invalid_flag);
  // volatile keeps the narrowing between the clearing and the test of the flags.
  const volatile Real stored = static_cast<Real>(value);
  check_real_faults();
  if (std::isfinite(value) && !std::isfinite(stored)) raise_error(Error::Overflow);
  return stored;
}

}  // namespace tival::services
