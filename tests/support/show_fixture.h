// The whole system on the fake platform, with four picture files of distinct patterns.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/start_up.h"
#include "show/show.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace tival::testing {

class ShowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.reset();
    fake.install();
    for (int k = 0; k < 4; ++k) put_picture(k, k + 1);
  }

  // Writes tival.gr<k> with the patterns of seed.
  void put_picture(int k, int seed) {
    fake.files.put("tival.gr" + std::to_string(k), picture_file(seed));
  }

  static Picture base_of(int seed) { return pattern(160, 100, seed); }
  static Picture alternate_of(int seed) { return pattern(160, 100, seed + 100); }

  // Runs the system from start-up; the exit status.
  int run() {
    const auto status =
        exit_status_of([] { services::start_up(show::main_sequence, show::reset_system_state); });
    EXPECT_TRUE(status.has_value()) << "the system returned instead of exiting";
    return status.value_or(-1);
  }

  // Whether the quarter with corner (x, y) of frame shows picture.
  static ::testing::AssertionResult quarter_shows(const platform::Frame& frame, int x, int y,
                                                  const Picture& picture) {
    for (int j = 0; j < 100; ++j) {
      for (int i = 0; i < 160; ++i) {
        const std::uint8_t got = frame[(y + j) * 320 + x + i];
        if (got != picture.at(i, j)) {
          return ::testing::AssertionFailure() << "pixel (" << x + i << ", " << y + j << ") is "
                                               << int(got) << ", not " << int(picture.at(i, j));
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  static ::testing::AssertionResult quarter_is_black(const platform::Frame& frame, int x, int y) {
    return quarter_shows(frame, x, y, filled(160, 100, 0));
  }

  // Strikes a key at the poll with this number (the first poll is take 1).
  void strike_at_take(int take, platform::KeyStroke key = {'q', 0x10, false}) {
    fake.keyboard.on_take = [this, take, key](int number) {
      if (number == take) fake.keyboard.waiting.push_back(key);
    };
  }

  FakePlatform fake;
};

}  // namespace tival::testing
