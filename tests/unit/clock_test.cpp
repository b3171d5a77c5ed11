#include "services/clock.h"

#include <gtest/gtest.h>

#include "platform/posix/posix_system.h"

namespace tival::services {
namespace {

TEST(ClockTest, ReadingsAreTheSingleNearestToTheHundredths) {
  struct Case {
    platform::TimeOfDay time;
    double expected = 0.0;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0.0},
      {{23, 59, 59, 99}, 86'399.9921875},
      {{19, 26, 40, 30}, 70'000.296875},
      {{1, 0, 0, 30}, 3'600.300048828125},
      {{19, 26, 40, 31}, 70'000.3125},
      {{0, 0, 1, 30}, 1.2999999523162841796875},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<double>(reading_for(c.time)), c.expected)
        << c.time.hours << ":" << c.time.minutes << ":" << c.time.seconds << "."
        << c.time.hundredths;
  }
}

TEST(ClockTest, TwoDifferentHundredthsNeverGiveTheSameReading) {
  float previous = -1.0F;
  for (int n = 0; n < 8'640'000; n += 1) {
    const int h = n / 100;
    const Real reading = reading_for({h / 3600, h / 60 % 60, h % 60, n % 100});
    ASSERT_GT(reading, previous) << n;
    previous = reading;
  }
}

TEST(ClockTest, ThePosixClockTruncatesToWholeHundredths) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 1994-01-28 19:26:40.309999999 UTC
  const auto time = platform::posix::time_of_day_for(759'785'200L, 309'999'999L);
  EXPECT_EQ(time, (platform::TimeOfDay{19, 26, 40, 30}));
}

}  // namespace
}  // namespace tival::services
