#include "services/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fake_platform.h"

namespace tival::services {
namespace {

class NumericTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.install();
    fake.streams.output_console = false;
  }
  testing::FakePlatform fake;
};

TEST_F(NumericTest, TheFirstTwelveDrawsOfEveryRun) {
  const std::uint32_t states[] = {0xB49EC3,
                                  0x888E7A,
                                  0x945B55,
                                  0x4A20C4,
                                  0x4D4C77,
                                  0xC6555E,
                                  0x0396A9,
                                  0xC2BEC8,
                                  0xD0826B,
                                  0xB58382,
                                  0x0B9C3D,
                                  0x69FE0C};
  const float values[] = {0.7055475F,
                          0.5334240F,
                          0.5795186F,
                          0.2895625F,
                          0.3019480F,
                          0.7747401F,
                          0.0140176F,
                          0.7607236F,
                          0.8144900F,
                          0.7090379F,
                          0.0453528F,
                          0.4140327F};
  for (int i = 0; i < 12; ++i) {
    const Real value = random_number();
    EXPECT_EQ(generator_state().state, states[i]) << "draw " << i + 1;
    EXPECT_EQ(value, static_cast<float>(states[i]) / 16'777'216.0F) << "draw " << i + 1;
    EXPECT_NEAR(value, values[i], 5e-8) << "draw " << i + 1;
  }
}

TEST_F(NumericTest, TheFirstSixBlinksAsQuadrantAndRepeatCount) {
  const std::pair<int, int> blinks[] = {{3, 2}, {3, 1}, {2, 3}, {1, 3}, {4, 3}, {1, 2}};
  for (const auto& [quadrant, repeats] : blinks) {
    EXPECT_EQ(round_to_int16(floor_real(random_number() * 4.0 + 1.0)), quadrant);
    EXPECT_EQ(round_to_int16(floor_real(random_number() * 3.0) + 1.0), repeats);
  }
}

TEST_F(NumericTest, TheExtremeStates) {
  generator_state().state = 0xCDF641;  // the state that steps to 0
  EXPECT_EQ(random_number(), 0.0F);
  EXPECT_EQ(generator_state().state, 0U);
  generator_state().state = 0;
  random_number();
  EXPECT_EQ(generator_state().state, 0xC39EC3U);

  const double largest = 16'777'215.0 / 16'777'216.0;
  EXPECT_EQ(round_to_int16(floor_real(0.0 * 4.0 + 1.0)), 1);
  EXPECT_EQ(round_to_int16(floor_real(0.0 * 3.0) + 1.0), 1);
  EXPECT_EQ(round_to_int16(floor_real(largest * 4.0 + 1.0)), 4);
  EXPECT_EQ(round_to_int16(floor_real(largest * 3.0) + 1.0), 3);
}

TEST_F(NumericTest, FloorReal) {
  const std::pair<double, double> cases[] = {
      {3.99999976, 3.0}, {4.0, 4.0}, {-0.5, -1.0}, {-3.0, -3.0}, {1e10 + 0.5, 1e10}, {0.0, 0.0}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(floor_real(x), expected) << x;
}

TEST_F(NumericTest, RoundToInt16TiesToEvenAndOverflow) {
  struct Case {
    double x;
    std::int16_t expected;
    std::uint16_t error;
  };
  const Case cases[] = {
      {2.5, 2, 0},
      {3.5, 4, 0},
      {-2.5, -2, 0},
      {32'767.4, 32'767, 0},
      {32'767.5, 0, 6},
      {-32'768.5, -32'768, 0},
      {-32'768.6, 0, 6},
      {70'000.0, 0, 6},
      {std::numeric_limits<double>::quiet_NaN(), 0, 6},
      {std::numeric_limits<double>::infinity(), 0, 6},
      {-std::numeric_limits<double>::infinity(), 0, 6},
  };
  for (const auto& c : cases) {
    fake.install();
    std::int16_t got = 0;
    EXPECT_EQ(testing::raised_error([&] { got = round_to_int16(c.x); }), c.error) << c.x;
    if (c.error == 0) {
      EXPECT_EQ(got, c.expected) << c.x;
    }
  }
}

TEST_F(NumericTest, CompareRealIsExact) {
  const double constant = 0.3F;
  EXPECT_EQ(constant, 0.300000011920928955078125);
  EXPECT_EQ(compare_real(static_cast<double>(1.2999999523F) - 1.0, constant), Ordering::Less);
  EXPECT_EQ(compare_real(constant, constant), Ordering::Equal);
  EXPECT_EQ(compare_real(0.3046875, constant), Ordering::Greater);
  EXPECT_EQ(compare_real(0.3, constant), Ordering::Less) << "three tenths is below the single";
}

TEST_F(NumericTest, FloatingPointFaultsRaiseTheirErrors) {
  volatile double zero = 0.0;
  volatile double huge = 1e308;
  EXPECT_EQ(testing::raised_error([&] {
              volatile double r = zero / zero;
              (void)r;
              check_real_faults();
            }),
            6);
  fake.install();
  EXPECT_EQ(testing::raised_error([&] {
              volatile double r = 1.0 / zero;
              (void)r;
              check_real_faults();
            }),
            11);
  fake.install();
  EXPECT_EQ(testing::raised_error([&] { to_real(huge); }), 6) << "beyond the range of a single";
  fake.install();
  EXPECT_EQ(testing::raised_error([&] {
              volatile double r = 1e-300 * 1e-300;  // underflow is rounded silently
              (void)r;
              check_real_faults();
            }),
            0);
}

}  // namespace
}  // namespace tival::services
