#include <ostream>

#include "console/text_console.h"
#include "graphics/screen.h"
#include "services/clock.h"
#include "services/strings.h"
#include "show/quadrant.h"
#include "support/show_fixture.h"

namespace tival::show {
namespace {

using testing::FakeClock;
using testing::ShowFixture;

class ShowTest : public ShowFixture {
 protected:
  // The frames of the blinks: everything presented after the wall and before the credits.
  std::vector<platform::Frame> blink_frames() const {
    const auto& frames = fake.display.frames;
    return {frames.begin() + 5, frames.end()};
  }
};

TEST_F(ShowTest, TheFirstSixBlinksAreTheSameOnEveryRun) {
  struct Blink {
    int quadrant;
    int repeats;
  };
  const Blink expected[] = {{3, 2}, {3, 1}, {2, 3}, {1, 3}, {4, 3}, {1, 2}};
  strike_at_take(7);
  EXPECT_EQ(run(), 0);

  std::vector<std::string> files(fake.files.opened.begin() + 4, fake.files.opened.end());
  ASSERT_EQ(files.size(), 6U);
  const auto frames = blink_frames();
  std::size_t next = 0;
  for (std::size_t b = 0; b < 6; ++b) {
    const Quadrant& q = quadrants[expected[b].quadrant - 1];
    EXPECT_EQ(files[b], "tival." + std::string(q.extension)) << "blink " << b + 1;
    for (int r = 0; r < expected[b].repeats; ++r) {
      ASSERT_LT(next + 1, frames.size());
      EXPECT_TRUE(quarter_shows(frames[next++], q.x, q.y, alternate_of(q.number)))
          << "blink " << b + 1;
      EXPECT_TRUE(quarter_shows(frames[next++], q.x, q.y, base_of(q.number))) << "blink " << b + 1;
    }
  }
  EXPECT_EQ(next, frames.size()) << "no frame beyond the six blinks";
  EXPECT_EQ(services::generator_state().state, 0x69FE0CU) << "two draws per blink, twelve in all";
}

TEST_F(ShowTest, AKeyWaitingBeforeTheFirstPollEndsTheShowWithoutABlink) {
  fake.keyboard.waiting.push_back({'x', 0x2D, false});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.files.opened.size(), 4U);
  EXPECT_EQ(fake.display.frames.size(), 5U);
  EXPECT_EQ(console::console_state().cursor_row, 6) << "the credits followed";
}

TEST_F(ShowTest, AKeyDuringABlinkDoesNotShortenIt) {
  // Struck during the first blink (quadrant 3, twice), once its second frame is shown.
  bool struck = false;
  fake.clock.on_read = [&](std::int64_t) {
    if (!struck && fake.display.frames.size() == 7) {
      fake.keyboard.waiting.push_back({'k', 0x25, false});
      struck = true;
    }
  };
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(struck);
  EXPECT_EQ(fake.files.opened.size(), 5U) << "the poll after the first blink ended the show";
  EXPECT_EQ(fake.display.frames.size(), 5U + 4U) << "both repeats of the first blink ran";
}

TEST_F(ShowTest, OfTwoKeysTheFirstEndsTheShowAndTheSecondStaysUnread) {
  fake.keyboard.on_take = [&](int number) {
    if (number == 2) {
      fake.keyboard.waiting.push_back({'a', 0x1E, false});
      fake.keyboard.waiting.push_back({'b', 0x30, false});
    }
  };
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(fake.keyboard.waiting.size(), 1U);
  EXPECT_EQ(fake.keyboard.waiting.front().character, 'b');
}

TEST_F(ShowTest, DroppedKeysDoNotEndTheShow) {
  fake.keyboard.on_take = [&](int number) {
    if (number == 1) {
      fake.keyboard.waiting.push_back({0, 0, true});      // Ctrl+Break
      fake.keyboard.waiting.push_back({253, 0, false});   // the character 253
      fake.keyboard.waiting.push_back({0, 0x1C, false});  // Alt+Enter
    }
    // The first poll took four: three dropped keys and the empty buffer.
    if (number == 7) fake.keyboard.waiting.push_back({3, 0x2E, false});  // Ctrl+C
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.files.opened.size(), 4U + 3U) << "three blinks ran before Ctrl+C ended the show";
}

TEST_F(ShowTest, AReplacedFileShowsItsNewFramesAtItsNextBlink) {
  fake.keyboard.on_take = [&](int number) {
    if (number == 1) put_picture(2, 42);  // tival.gr2, quadrant 3, which blinks first
    if (number == 2) fake.keyboard.waiting.push_back({'q', 0x10, false});
  };
  EXPECT_EQ(run(), 0);
  const auto frames = blink_frames();
  ASSERT_EQ(frames.size(), 4U);
  EXPECT_TRUE(quarter_shows(frames[0], 0, 100, alternate_of(42)));
  EXPECT_TRUE(quarter_shows(frames[3], 0, 100, base_of(42)));
  EXPECT_TRUE(quarter_shows(frames[3], 0, 0, base_of(1))) << "the others are not redrawn";
  EXPECT_TRUE(quarter_shows(frames[3], 160, 100, base_of(4)));
}

TEST_F(ShowTest, ARemovedFileEndsTheShowWithFileNotFoundAtItsBlink) {
  fake.streams.output_console = false;
  fake.keyboard.on_take = [&](int number) {
    if (number == 1) fake.files.remove("tival.gr2");
  };
  EXPECT_EQ(run(), 53);
  EXPECT_EQ(services::error_key(), 53);
  EXPECT_EQ(fake.display.frames.size(), 5U) << "nothing was drawn after the wall";
  EXPECT_TRUE(quarter_shows(fake.display.frames.back(), 0, 100, base_of(3)));
  const std::string& out = fake.streams.output;
  EXPECT_EQ(out.substr(0, 49), "\r\nFile not found in module TIVAL    at address 14");
  EXPECT_EQ(out.size(), 2U + 49U - 2U + 7U + 2U);
}

TEST_F(ShowTest, AnEndlessShowHoldsNoMoreThanTwoTemporariesWhilePolling) {
  strike_at_take(40);
  EXPECT_EQ(run(), 0);
  EXPECT_LE(services::string_space().most_in_use, 2);
  EXPECT_EQ(services::string_space().temporaries_in_use, 0);
}

TEST_F(ShowTest, RedirectedInputThatEndsExitsWithoutCredits) {
  fake.streams.input_console = false;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(services::error_key(), 0);
  EXPECT_EQ(fake.files.opened.size(), 4U);
  EXPECT_TRUE(fake.streams.output.empty());
  EXPECT_EQ(console::console_state().cursor_row, 1) << "no credits";
  EXPECT_EQ(fake.display.restores, 1);
}

TEST_F(ShowTest, RedirectedInputGivesOneBytePerPoll) {
  fake.streams.input_console = false;
  fake.streams.input_ends = false;  // an open pipe with nothing yet: the show goes on
  // The byte arrives during the second blink.
  bool sent = false;
  fake.clock.on_read = [&](std::int64_t) {
    if (fake.files.opened.size() == 6 && !sent) {
      fake.streams.input.push_back('x');
      sent = true;
    }
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.files.opened.size(), 6U) << "two blinks, then the byte ended the show";
  EXPECT_EQ(console::console_state().cursor_row, 6);
}

TEST_F(ShowTest, CreditsOnTheScreen) {
  strike_at_take(1);
  EXPECT_EQ(run(), 0);
  const auto& console = console::console_state();
  ASSERT_EQ(console.columns, 80);
  const auto row_text = [&](int row) {
    std::string text;
    for (int c = 0; c < 80; ++c)
      text += static_cast<char>(console.cells[(row - 1) * 80 + c].character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  const auto attribute = [&](int row) { return console.cells[(row - 1) * 80].attribute; };
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(row_text(2), "TiVal");
  EXPECT_EQ(row_text(3), "");
  EXPECT_EQ(row_text(4), author_credit);
  EXPECT_EQ(row_text(5), "28. Januar 1994");
  EXPECT_EQ(attribute(2), 0x0E);
  EXPECT_EQ(attribute(4), 0x0B);
  EXPECT_EQ(attribute(5), 0x0B);
  EXPECT_EQ(console.cursor_row, 6);
  EXPECT_EQ(console.cursor_column, 1);
  EXPECT_EQ(fake.display.cursor_row, 6) << "the display was given the cursor";
  // The switch to 40 columns, then 80, then the end leaves the screen as it is.
  const std::vector<std::string> events(fake.display.events.end() - 3, fake.display.events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"text 40x25", "text 80x25", "restore"}));
  EXPECT_FALSE(fake.display.start_mode_set_again);
  EXPECT_TRUE(fake.display.cursor_shown);
}

TEST_F(ShowTest, CreditsOnARedirectedStandardOutput) {
  strike_at_take(1);
  fake.streams.output_console = false;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.streams.output,
            "\r\nTiVal\r\n\r\n" + std::string(author_credit) + "\r\n28. Januar 1994\r\n");
  EXPECT_EQ(console::console_state().cursor_row, 1) << "nothing reached the screen";
}

struct WaitCase {
  const char* name;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
  std::int64_t start_us;
  std::int64_t read_step_us;
  std::int64_t tick_us;
  std::int64_t expected_end_us;  // the virtual time of the reading that ends the wait
  int most_idles;                // the idle is asked for the whole time left
};

class BlinkWaitTest : public ::testing::TestWithParam<WaitCase> {
 protected:
  void SetUp() override { fake.install(); }
  testing::FakePlatform fake;
};

TEST_P(BlinkWaitTest, EndsAtTheFirstReadingAtLeastTheConstantAfterTheStart) {
  const WaitCase& c = GetParam();
  fake.clock.time_us = c.start_us;
  fake.clock.read_step_us = c.read_step_us;
  fake.clock.tick_us = c.tick_us;
  fake.clock.log_readings = true;
  blink_wait();
  const auto& times = fake.clock.reading_times_us;
  ASSERT_GE(times.size(), 2U);
  const auto reading = [&](std::int64_t t) {
    constexpr std::int64_t day_us = 86'400'000'000LL;
    std::int64_t shown = t % day_us;
    if (c.tick_us > 0) shown -= shown % c.tick_us;
    const std::int64_t h = shown / 10'000;
    return services::reading_for(
        {int(h / 360'000), int(h / 6'000 % 60), int(h / 100 % 60), int(h % 100)});
  };
  const auto elapsed = [&](std::int64_t t) {
    double d = double(reading(t)) - double(reading(times.front()));
    return d < 0 ? d + 86'400.0 : d;
  };
  for (std::size_t i = 1; i + 1 < times.size(); ++i) {
    ASSERT_LT(elapsed(times[i]), 0.300000011920928955078125) << "reading " << i;
  }
  EXPECT_GE(elapsed(times.back()), 0.300000011920928955078125);
  const std::int64_t shown_end = c.tick_us > 0 ? times.back() - times.back() % c.tick_us
                                               : times.back() - times.back() % 10'000;
  EXPECT_EQ(shown_end % 86'400'000'000LL, c.expected_end_us % 86'400'000'000LL);
  EXPECT_LT(fake.clock.readings, 200) << "the wait idles between readings";
  EXPECT_GE(fake.clock.idles, 1);
  EXPECT_LE(fake.clock.idles, c.most_idles) << "idles in one wait";
}

const std::int64_t tick = 54'945;  // 18.2 ticks a second

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Waits, BlinkWaitTest,
    ::testing::Values(
        WaitCase{
            "OneInTheMorning", FakeClock::at(1, 0, 0, 0), 1'000, 0, FakeClock::at(1, 0, 0, 30), 1},
        WaitCase{"SingleResolutionAfterSeventyThousand",
                 FakeClock::at(19, 26, 40, 0),
                 1'000,
                 0,
                 FakeClock::at(19, 26, 40, 31),
                 1},
        WaitCase{"OneSecondAfterMidnight",
                 FakeClock::at(0, 0, 1, 0),
                 1'000,
                 0,
                 FakeClock::at(0, 0, 1, 31),
                 1},
        WaitCase{
            "AcrossMidnight", FakeClock::at(23, 59, 59, 90), 1'000, 0, FakeClock::at(24, 0, 0, 20), 1},
        WaitCase{"MidHundredthStart", FakeClock::at(1, 0, 0, 0) + 9'500, 1'000, 0,
                 FakeClock::at(1, 0, 0, 30), 2},
        WaitCase{"TickedClockSixTicks", 1000 * tick, 1'000, tick, 1006 * tick, 8},
        WaitCase{"TickedClockLateInTheDay", 1'300'000 * tick, 1'000, tick, 1'300'006 * tick, 8}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace tival::show
