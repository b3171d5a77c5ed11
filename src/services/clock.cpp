#include "services/clock.h"

#include <cmath>

namespace tival::services {

Real reading_for(platform::TimeOfDay time) {
  const long hundredths =
      ((time.hours * 60L + time.minutes) * 60L + time.seconds) * 100L + time.hundredths;
  // The double quotient is within 2^-30 of N / 100, far closer than any halfway point
  // between two singles can lie to a multiple of 1/100, so rounding it to single gives
  // the single nearest to the exact quotient.
  return to_real(static_cast<double>(hundredths) / 100.0);
}

Real time_of_day() { return reading_for(platform::current().clock.now()); }

namespace {

constexpr long hundredths_per_day = 8'640'000L;
constexpr double seconds_per_day = 86'400.0;

Real reading_for_hundredths(long hundredths) {
  return static_cast<Real>(static_cast<double>(hundredths % hundredths_per_day) / 100.0);
}

}  // namespace

int wait_idle_ms(Real start, Real now, Real wait_s) {
  // Readings are the singles nearest to whole hundredths, far closer to them than half a
  // hundredth, so the hundredth comes back by rounding.
  const long now_hundredths = std::lround(static_cast<double>(now) * 100.0);
  const long longest = static_cast<long>(static_cast<double>(wait_s) * 100.0) + 2;
  for (long ahead = 1; ahead < longest; ++ahead) {
    double elapsed = static_cast<double>(reading_for_hundredths(now_hundredths + ahead)) -
                     static_cast<double>(start);
    if (elapsed < 0.0) elapsed += seconds_per_day;
    if (elapsed >= static_cast<double>(wait_s)) return static_cast<int>(ahead * 10);
  }
  return static_cast<int>(longest * 10);
}

}  // namespace tival::services
