// The time of day as a Real.
#pragma once

#include "platform/platform.h"
#include "services/numeric.h"

namespace tival::services {

// Seconds since local midnight, the single nearest to N / 100 for N hundredths.
Real reading_for(platform::TimeOfDay time);
// The platform clock's current reading.
Real time_of_day();

}  // namespace tival::services
