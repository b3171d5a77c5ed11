// Graphics in one display and text in another, on the test support's fakes: which part
// each call reaches, where keys come from, and how the waits are shared.
#include "platform/select/split_display.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace tival::platform {
namespace {

using testing::FakeClock;
using testing::FakeDisplay;
using testing::FakeKeyboard;
using testing::FakeOperatingSystem;

constexpr KeyStroke key_a{'a', 0x1E, false};
constexpr KeyStroke key_b{'b', 0x30, false};
constexpr KeyStroke enter{'\r', 0x1C, false};

class SplitDisplayTest : public ::testing::Test {
 protected:
  FakeDisplay window_;
  FakeKeyboard window_keys_;
  FakeClock window_clock_;
  FakeDisplay terminal_;
  FakeKeyboard terminal_keys_;
  FakeClock terminal_clock_;
  FakeOperatingSystem os_;
  SplitDisplay split_{
      {window_, window_keys_, window_clock_}, {terminal_, terminal_keys_, terminal_clock_}, os_};
};

TEST_F(SplitDisplayTest, GraphicsInOneTextInTheOther) {
  split_.record_start_state();
  EXPECT_TRUE(window_.recorded && terminal_.recorded);
  ASSERT_TRUE(split_.can_show_graphics());
  split_.show_graphics();
  split_.present_graphics(Frame{}, Palette{});
  split_.bell();
  EXPECT_EQ(window_.frames.size(), 1U);
  EXPECT_EQ(terminal_.bells, 1) << "the bell rings in the terminal, beside the window";
  EXPECT_EQ(window_.bells, 0);

  split_.show_text(80, 25);
  EXPECT_EQ(window_.restores, 1) << "the window has done its part";
  EXPECT_EQ(terminal_.events, (std::vector<std::string>{"text 80x25"}));
  std::vector<TextCell> cells(80 * 25);
  split_.present_text(TextScreen{80, 25, cells, 1, 1, nullptr});
  EXPECT_EQ(terminal_.text_presents, 1);
  EXPECT_EQ(window_.text_presents, 0);

  split_.restore_start_state();
  EXPECT_EQ(window_.restores, 1) << "closed once";
  EXPECT_EQ(terminal_.restores, 1);
}

TEST_F(SplitDisplayTest, WhileTheGraphicsAreShownKeysComeFromBoth) {
  window_keys_.waiting = {key_a};
  terminal_keys_.waiting = {key_b};
  EXPECT_EQ(split_.take_key(), key_b) << "before the graphics, only the terminal";
  terminal_keys_.waiting = {key_b};
  ASSERT_TRUE(split_.can_show_graphics());
  EXPECT_EQ(split_.take_key(), key_a) << "the window's first";
  EXPECT_EQ(split_.take_key(), key_b);
  EXPECT_EQ(split_.take_key(), std::nullopt);

  window_keys_.waiting = {key_a};
  terminal_keys_.waiting = {key_b};
  split_.discard_keys();
  EXPECT_EQ(window_keys_.discards, 1);
  EXPECT_EQ(terminal_keys_.discards, 1);

  split_.show_text(80, 25);
  window_keys_.waiting = {key_a};
  EXPECT_EQ(split_.take_key(), std::nullopt) << "the closed window gives no more keys";
}

TEST_F(SplitDisplayTest, AWaitForAKeyBesideTheWindowLooksAtBoth) {
  ASSERT_TRUE(split_.can_show_graphics());
  terminal_keys_.on_take = [&](int number) {
    if (number == 3) terminal_keys_.waiting = {key_b};
  };
  EXPECT_EQ(split_.wait_key(), key_b);
  EXPECT_EQ(terminal_keys_.waits, 0) << "no blocking wait on the terminal alone";
  EXPECT_EQ(window_clock_.idles, 2) << "the window waited between the looks";
  EXPECT_EQ(window_clock_.idled_us, 200'000) << "in slices short enough for the terminal's keys";
  EXPECT_EQ(terminal_clock_.idled_us, 0) << "the terminal was only read";

  os_.end_requested = true;
  EXPECT_EQ(split_.wait_key(), enter) << "a request to end (a closed window) ends the wait";

  split_.show_text(80, 25);
  terminal_keys_.struck_later = {key_a};
  EXPECT_EQ(split_.wait_key(), key_a);
  EXPECT_EQ(terminal_keys_.waits, 1) << "with the window gone, the terminal's own wait";
}

TEST_F(SplitDisplayTest, IdlesGoWhereTheKeysAre) {
  split_.idle(300);
  EXPECT_EQ(terminal_clock_.idled_us, 300'000) << "no window yet: the terminal waits";
  EXPECT_EQ(window_clock_.idles, 0);
  ASSERT_TRUE(split_.can_show_graphics());
  split_.idle(300);
  EXPECT_EQ(window_clock_.idled_us, 100'000) << "at most one slice, then the terminal's keys";
  EXPECT_EQ(terminal_clock_.idles, 2) << "read without waiting";
  EXPECT_EQ(terminal_clock_.idled_us, 300'000);
  split_.idle(20);
  EXPECT_EQ(window_clock_.idled_us, 120'000);
}

TEST_F(SplitDisplayTest, AWindowThatCannotOpenLeavesEverythingToTheTerminal) {
  window_.graphics_available = false;
  EXPECT_FALSE(split_.can_show_graphics());
  window_keys_.waiting = {key_a};
  EXPECT_EQ(split_.take_key(), std::nullopt);
  split_.restore_start_state();
  EXPECT_EQ(window_.restores, 0);
  EXPECT_EQ(terminal_.restores, 1);
}

}  // namespace
}  // namespace tival::platform
