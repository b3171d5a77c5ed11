#include "services/clock.h"

namespace tival::services {

Real reading_for(platform::TimeOfDay time) {
  const long hundredths =
      ((time.hours * 60L + time.minutes) * 60L + time.seconds) * 100L + time.hundredths;
  // The double quotient is within 2^-30 of N / 100, far closer than any halfway point
  // between two singles can lie to a multiple of 1/100, so rounding it to single gives
  // the single nearest to the exact quotient.
  return static_cast<Real>(static_cast<double>(hundredths) / 100.0);
}

Real time_of_day() { return reading_for(platform::current().clock.now()); }

}  // namespace tival::services
