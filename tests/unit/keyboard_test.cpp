#include "services/keyboard.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/fake_platform.h"

namespace tival::services {
namespace {

using platform::KeyStroke;

struct KeyCase {
  const char* name;
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
  std::vector<KeyStroke> waiting;
  std::string expected;
  std::size_t left_waiting;
};

class KeyPollTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    fake.install();
    start_up_state().input_is_console = true;
  }
  testing::FakePlatform fake;
};

TEST_P(KeyPollTest, GivesTheKeyOrNothing) {
  const KeyCase& c = GetParam();
  fake.keyboard.waiting.assign(c.waiting.begin(), c.waiting.end());
  String result = poll_key();
  EXPECT_EQ(result.bytes(), c.expected);
  EXPECT_EQ(string_space().temporaries_in_use, 1) << "the result is a temporary";
  EXPECT_EQ(fake.keyboard.waiting.size(), c.left_waiting);
}

KeyStroke extended(std::uint8_t code) { return KeyStroke{0, code, false}; }
std::string two(std::uint8_t code) { return std::string{'\0', static_cast<char>(code)}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPollTest,
    ::testing::Values(
        KeyCase{"NothingWaiting", {}, "", 0},
        KeyCase{"Letter", {{'a', 0x1E, false}}, "a", 0},
        KeyCase{"CtrlC", {{3, 0x2E, false}}, "\x03", 0},
        KeyCase{"Enter", {{13, 0x1C, false}}, "\r", 0},
        KeyCase{"Character128", {{128, 0, false}}, "\x80", 0},
        KeyCase{"Character254", {{254, 0, false}}, "\xFE", 0},
        KeyCase{"Character255", {{255, 0, false}}, "\xFF", 0},
        KeyCase{"Character253Dropped", {{253, 0, false}}, "", 0},
        KeyCase{"BreakDropped", {{0, 0, true}}, "", 0},
        KeyCase{"F1", {extended(59)}, two(59), 0},
        KeyCase{"Up", {extended(72)}, two(72), 0},
        KeyCase{"AltX", {extended(45)}, two(45), 0},
        KeyCase{"ShiftF1", {extended(84)}, two(84), 0},
        KeyCase{"F12", {extended(134)}, two(134), 0},
        KeyCase{"Code2Dropped", {extended(2)}, "", 0},
        KeyCase{"CtrlTwo", {extended(3)}, two(3), 0},
        KeyCase{"Code4Dropped", {extended(4)}, "", 0},
        KeyCase{"AltEscapeDropped", {extended(1)}, "", 0},
        KeyCase{"AltBackspaceDropped", {extended(14)}, "", 0},
        KeyCase{"ShiftTabFirstOfRange", {extended(15)}, two(15), 0},
        KeyCase{"AltPLastOfRange", {extended(25)}, two(25), 0},
        KeyCase{"Code26Dropped", {extended(26)}, "", 0},
        KeyCase{"Code29Dropped", {extended(29)}, "", 0},
        KeyCase{"AltAFirst", {extended(30)}, two(30), 0},
        KeyCase{"AltLLast", {extended(38)}, two(38), 0},
        KeyCase{"Code39Dropped", {extended(39)}, "", 0},
        KeyCase{"Code43Dropped", {extended(43)}, "", 0},
        KeyCase{"AltZFirst", {extended(44)}, two(44), 0},
        KeyCase{"AltMLast", {extended(50)}, two(50), 0},
        KeyCase{"Code51Dropped", {extended(51)}, "", 0},
        KeyCase{"Code58Dropped", {extended(58)}, "", 0},
        KeyCase{"F10", {extended(68)}, two(68), 0},
        KeyCase{"Code69Dropped", {extended(69)}, "", 0},
        KeyCase{"Code70Dropped", {extended(70)}, "", 0},
        KeyCase{"Home", {extended(71)}, two(71), 0},
        KeyCase{"PageUp", {extended(73)}, two(73), 0},
        KeyCase{"KeypadMinusDropped", {extended(74)}, "", 0},
        KeyCase{"Left", {extended(75)}, two(75), 0},
        KeyCase{"KeypadCentreDropped", {extended(76)}, "", 0},
        KeyCase{"Right", {extended(77)}, two(77), 0},
        KeyCase{"KeypadPlusDropped", {extended(78)}, "", 0},
        KeyCase{"End", {extended(79)}, two(79), 0},
        KeyCase{"AltF12Last", {extended(140)}, two(140), 0},
        KeyCase{"CtrlUpDropped", {extended(141)}, "", 0},
        KeyCase{"Code255Dropped", {extended(255)}, "", 0},
        KeyCase{"AltEnterThenB", {extended(28), {'b', 0x30, false}}, "b", 0},
        KeyCase{"TwoLettersFirstOnly", {{'x', 0x2D, false}, {'y', 0x15, false}}, "x", 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(KeyPollSequenceTest, TwoLettersThenNothing) {
  testing::FakePlatform fake;
  fake.install();
  start_up_state().input_is_console = true;
  fake.keyboard.waiting = {{'a', 0x1E, false}, {'b', 0x30, false}};
  EXPECT_EQ(poll_key().bytes(), "a");
  EXPECT_EQ(poll_key().bytes(), "b");
  EXPECT_EQ(poll_key().bytes(), "");
}

TEST(KeyPollSequenceTest, RedirectedInputGivesOneBytePerPollThenEnds) {
  testing::FakePlatform fake;
  fake.install();
  start_up_state().input_is_console = false;
  fake.keyboard.waiting = {{'k', 0x25, false}};  // the keyboard is not read
  fake.streams.input = {'x', 'y'};
  EXPECT_EQ(poll_key().bytes(), "x");
  EXPECT_EQ(poll_key().bytes(), "y");
  EXPECT_EQ(testing::exit_status_of([] { poll_key(); }), 0);
  EXPECT_EQ(error_key(), 0);
  EXPECT_EQ(fake.keyboard.waiting.size(), 1U);
}

TEST(KeyPollSequenceTest, EndlessPollsAndComparesHoldNoTemporary) {
  testing::FakePlatform fake;
  fake.install();
  start_up_state().input_is_console = true;
  for (int i = 0; i < 10'000; ++i) {
    if (i % 100 == 0) fake.keyboard.waiting.push_back({0, 0, true});  // dropped, as a key
    ASSERT_EQ(compare_strings(poll_key(), String::literal("")), Ordering::Equal);
  }
  EXPECT_EQ(string_space().temporaries_in_use, 0);
  EXPECT_LE(string_space().most_in_use, 2);
}

TEST(KeyPollSequenceTest, AnOpenPipeWithNothingWaitingGivesTheEmptyString) {
  testing::FakePlatform fake;
  fake.install();
  start_up_state().input_is_console = false;
  fake.streams.input_ends = false;
  EXPECT_EQ(poll_key().bytes(), "");
}

}  // namespace
}  // namespace tival::services
