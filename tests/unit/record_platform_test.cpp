#include "platform/record/record_platform.h"

#include <gtest/gtest.h>

#include "graphics/palette.h"

namespace tival::platform::record {
namespace {

TEST(RecordingClock, AdvancesOnlyWhenIdleAndNeverPastAHundredth) {
  RecordingClock clock;
  EXPECT_EQ(clock.now(), (TimeOfDay{12, 0, 0, 0}));
  EXPECT_EQ(clock.now(), (TimeOfDay{12, 0, 0, 0})) << "reading moves the clock";
  struct Case {
    int idle_ms;
    std::int64_t elapsed_ms;  // afterwards
  };
  const Case steps[] = {{4, 4}, {4, 8}, {10, 10}, {25, 20}, {0, 20}, {-5, 20}, {1, 21}, {9, 30}};
  for (const auto& step : steps) {
    clock.idle(step.idle_ms);
    EXPECT_EQ(clock.elapsed_ms(), step.elapsed_ms) << "after idle(" << step.idle_ms << ")";
  }
  for (int i = 0; i < 120; ++i) clock.idle(10);
  EXPECT_EQ(clock.now(), (TimeOfDay{12, 0, 1, 23}));
}

TEST(RecordingKeyboard, StrikesOnceAtThePollAfterTheLastBlink) {
  RecordingClock clock;
  RecordingKeyboard after_two({2, std::nullopt}, clock);
  EXPECT_FALSE(after_two.take_key()) << "before the first blink";
  EXPECT_FALSE(after_two.take_key()) << "after blink 1";
  EXPECT_EQ(after_two.take_key(), RecordingKeyboard::space) << "after blink 2";
  EXPECT_FALSE(after_two.take_key()) << "one key only";

  RecordingKeyboard after_a_second({20, 1}, clock);
  for (int i = 0; i < 99; ++i) clock.idle(10);
  EXPECT_FALSE(after_a_second.take_key()) << "at 0.99 s";
  clock.idle(10);
  EXPECT_EQ(after_a_second.take_key(), RecordingKeyboard::space) << "at 1 s";
}

TEST(RecordingDisplay, KeepsEveryFrameWithItsTimeAndWhenGraphicsEnded) {
  RecordingClock clock;
  RecordingDisplay display(clock);
  display.show_graphics();
  Frame frame{};
  display.present_graphics(frame, graphics::standard_palette);
  frame[5] = 9;
  clock.idle(10);
  display.present_graphics(frame, graphics::standard_palette);
  display.present_graphics(frame, graphics::standard_palette);
  EXPECT_FALSE(display.graphics_ended_ms());
  clock.idle(10);
  display.show_text(40, 25);
  clock.idle(10);
  display.restore_start_state();
  ASSERT_EQ(display.frames().size(), 3U);
  EXPECT_EQ(display.frames()[0].time_ms, 0);
  EXPECT_EQ(display.frames()[1].time_ms, 10);
  EXPECT_EQ(display.frames()[1].pixels[5], 9);
  EXPECT_EQ(display.graphics_ended_ms(), 20)
      << "the text screen ends the graphics, not the restore";
  EXPECT_TRUE(display.standard_palette_only());
}

}  // namespace
}  // namespace tival::platform::record
