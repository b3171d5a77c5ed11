// The time of day as a Real.
#pragma once

#include "platform/platform.h"
#include "services/numeric.h"

namespace tival::services {

// Seconds since local midnight, the single nearest to N / 100 for N hundredths.
Real reading_for(platform::TimeOfDay time);
// The platform clock's current reading.
Real time_of_day();
// The time to idle in a wait that started at the reading start and lasts wait_s, now
// that the reading is now: from this hundredth to the first one whose reading can end
// the wait, in milliseconds (10 at the least). Readings before start count a day on, as
// across midnight.
int wait_idle_ms(Real start, Real now, Real wait_s);

}  // namespace tival::services
