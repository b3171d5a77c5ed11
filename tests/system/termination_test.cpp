#include <functional>
#include <ostream>

#include "graphics/image_store.h"
#include "services/errors.h"
#include "services/numeric.h"
#include "services/start_up.h"
#include "support/show_fixture.h"

namespace tival::services {
namespace {

using testing::ShowFixture;

class TerminationTest : public ShowFixture {};

struct PromptCase {
  const char* name;
  friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
  bool input_console;
  bool output_console;
  bool prompted;
};

class PromptTest : public TerminationTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, PromptsOnlyWhenInputAndOutputAreTheConsole) {
  const PromptCase& c = GetParam();
  fake.files.remove("tival.gr0");
  fake.streams.input_console = c.input_console;
  fake.streams.output_console = c.output_console;
  fake.keyboard.waiting = {{'a', 0x1E, false}};  // typed before the prompt: thrown away
  fake.keyboard.struck_later = {{'z', 0x2C, false}};
  EXPECT_EQ(run(), 53);
  const std::string report = format_report(53, current_location());
  if (c.prompted) {
    EXPECT_EQ(fake.streams.output, report + "\r\nHit any key to return to system\r\n");
    EXPECT_EQ(fake.keyboard.discards, 1);
    EXPECT_EQ(fake.keyboard.waits, 1);
    EXPECT_TRUE(fake.keyboard.struck_later.empty()) << "the new key answered the prompt";
    EXPECT_GE(fake.clock.idled_us, 50'000) << "a short pause before the wait";
  } else {
    EXPECT_EQ(fake.streams.output, report);
    EXPECT_EQ(fake.keyboard.waits, 0);
  }
  EXPECT_EQ(fake.display.restores, 1);
  EXPECT_TRUE(fake.display.start_mode_set_again) << "the graphics screen was shown";
  EXPECT_TRUE(fake.os.break_on);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Consoles, PromptTest,
                         ::testing::Values(PromptCase{"BothConsole", true, true, true},
        PromptCase{"OutputRedirected", true, false, false},
        PromptCase{"InputRedirected", false, true, false},
        PromptCase{"BothRedirected", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TerminationTest, TheReportIsWrittenAgainWhenTheRestoreTakesItsScreenAway) {
  struct Case {
    const char* name;
    bool discards;
    bool input_console;
    bool output_console;
    bool graphics;
    int reports_after_restore;
  };
  const Case cases[] = {
      {"PromptThenRestore", true, true, true, true, 1},
      {"InputRedirected", true, false, true, true, 1},
      {"OutputRedirectedGetsItOnce", true, true, false, true, 0},
      {"DisplayKeepsWhatWasWritten", false, true, true, true, 0},
      {"NeverLeftTheTextScreen", true, true, true, false, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.display.discards_graphics_on_restore = c.discards;
    fake.display.graphics_available = c.graphics;
    fake.streams.input_console = c.input_console;
    fake.streams.output_console = c.output_console;
    fake.files.remove("tival.gr1");
    std::size_t written_at_restore = 0;
    fake.streams.on_write = [&] {
      if (written_at_restore == 0 && fake.display.restores == 1)
        written_at_restore = fake.streams.output.size();
    };
    EXPECT_EQ(run(), c.graphics ? 53 : 5) << c.name;
    const std::string report = format_report(error_key(), current_location());
    const std::string prompt =
        c.input_console && c.output_console ? "\r\nHit any key to return to system\r\n" : "";
    std::string expected = report + prompt;
    for (int i = 0; i < c.reports_after_restore; ++i) expected += report;
    EXPECT_EQ(fake.streams.output, expected) << c.name;
    if (c.reports_after_restore > 0) {
      EXPECT_EQ(written_at_restore, report.size() + prompt.size())
          << c.name << ": after the restore";
    }
  }
}

TEST_F(TerminationTest, ARequestToEndWritesNoReport) {
  fake.display.discards_graphics_on_restore = true;
  fake.keyboard.on_take = [this](int take) {
    if (take == 2) fake.os.end_requested = true;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fake.streams.output.empty());
}

TEST_F(TerminationTest, TheReportComesWhileTheGraphicsScreenIsShown) {
  fake.files.remove("tival.gr1");
  std::string shown_at_report;
  fake.streams.on_write = [&] {
    if (shown_at_report.empty()) shown_at_report = fake.display.events.back();
  };
  run();
  EXPECT_EQ(shown_at_report, "graphics");
}

TEST_F(TerminationTest, EveryPathRestoresTheDisplayAndTheBreakSetting) {
  struct Case {
    const char* name;
    std::function<void(testing::FakePlatform&)> arrange;
    int status;
  };
  const Case cases[] = {
      {"NormalEnd",
       [](auto& f) {
         f.keyboard.waiting = {{'q', 0x10, false}};
       },
       0},
      {"RunTimeError", [](auto& f) { f.files.remove("tival.gr3"); }, 53},
      {"EndOfRedirectedInput", [](auto& f) { f.streams.input_console = false; }, 0},
      {"NoGraphics", [](auto& f) { f.display.graphics_available = false; }, 5},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.os.break_on = true;
    c.arrange(fake);
    EXPECT_EQ(run(), c.status) << c.name;
    EXPECT_EQ(fake.os.break_settings, (std::vector<bool>{false, true})) << c.name;
    EXPECT_EQ(fake.display.restores, 1) << c.name;
    EXPECT_TRUE(fake.display.cursor_shown) << c.name;
    EXPECT_TRUE(fake.os.break_on) << c.name;
    EXPECT_EQ(fake.files.open_handles, 0) << c.name;
  }
}

TEST_F(TerminationTest, TheNormalEndPrintsNothingAndKeepsTheCredits) {
  fake.keyboard.waiting = {{'q', 0x10, false}};
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fake.streams.output.empty());
  EXPECT_FALSE(fake.display.start_mode_set_again);
  EXPECT_EQ(error_key(), 0);
}

// After an error, and only then, one line on standard error; standard output holds the
// report byte for byte as without it.
TEST_F(TerminationTest, OnlyAFailureEndsWithALineOnStandardError) {
  struct Case {
    const char* name;
    std::function<void(testing::FakePlatform&)> arrange;
    int status;
    std::string line_starts;  // empty: no line
  };
  const Case cases[] = {
      {"NormalEnd",
       [](auto& f) {
         f.keyboard.waiting = {{'q', 0x10, false}};
       },
       0,
       ""},
      {"EndOfRedirectedInput", [](auto& f) { f.streams.input_console = false; }, 0, ""},
      {"Missing", [](auto& f) { f.files.remove("tival.gr3"); }, 53, "tival: there is no tival.gr3"},
      {"NoGraphics",
       [](auto& f) { f.display.graphics_available = false; },
       5,
       "tival: there is neither a terminal nor a display"},
      {"StartUpError",
       [](auto& f) {
         f.os.os_version = {2, 9};
       },
       1,
       ""},
      {"RequestToEnd", [](auto& f) { f.os.end_requested = true; }, 0, ""},
      // A normal end whose credits standard output did not take is no success.
      {"CreditsNotTaken",
       [](auto& f) {
         f.keyboard.waiting = {{'q', 0x10, false}};
         f.streams.failure = "No space left on device";
       },
       1,
       "tival: standard output did not take the credits (No space left on device): make room"},
      // An error's own status and line come first.
      {"MissingAndNotTaken",
       [](auto& f) {
         f.files.remove("tival.gr3");
         f.streams.failure = "No space left on device";
       },
       53,
       "tival: there is no tival.gr3"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.streams.output_console = false;
    c.arrange(fake);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), c.status) << c.name;
    const std::string line = ::testing::internal::GetCapturedStderr();
    if (c.line_starts.empty()) {
      EXPECT_EQ(line, "") << c.name;
      continue;
    }
    EXPECT_TRUE(line.starts_with(c.line_starts)) << c.name << ": " << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.name << ": one line";
    if (error_key() != 0) {
      EXPECT_EQ(fake.streams.output, format_report(error_key(), current_location()))
          << c.name << ": the report alone on standard output";
    }
  }
}

TEST_F(TerminationTest, StartUpErrors) {
  struct Case {
    const char* name;
    platform::OsVersion version;
    std::size_t stack;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"TooOldLeavesSilently", {1, 9}, 8 << 20, 0, ""},
      {"BelowTwoTen", {2, 1}, 8 << 20, 1, "\r\nRequires DOS 2.10 or later\r\n"},
      {"NoStack", {6, 1}, 4096, 255, "\r\nrun-time error R6000\r\n- stack overflow\r\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.os.os_version = c.version;
    fake.os.stack_limit = c.stack;
    EXPECT_EQ(run(), c.status) << c.name;
    EXPECT_EQ(fake.streams.output, c.output) << c.name;
    EXPECT_EQ(fake.keyboard.waits, 0) << c.name;
    EXPECT_TRUE(fake.display.events.empty()) << c.name << ": the display was never touched";
    EXPECT_TRUE(fake.os.break_on) << c.name;
  }
}

TEST_F(TerminationTest, AStartUpErrorAfterTheDisplayWasRecordedStillRestoresIt) {
  // The string space fails after step 7 recorded the display (and set raw input).
  auto& state = start_up_state();
  state.display_recorded = true;
  state.input_is_console = true;
  state.output_is_console = true;
  EXPECT_EQ(testing::raised_error([] { raise_error(Error::StartUpOutOfMemory); }), 0x9802);
  EXPECT_EQ(fake.streams.output, "\r\nOut of memory\r\n");
  EXPECT_EQ(fake.keyboard.waits, 0) << "no prompt after a start-up error";
  EXPECT_EQ(fake.display.restores, 1);
  EXPECT_TRUE(fake.os.break_settings.empty()) << "break checking was never switched";
}

TEST_F(TerminationTest, StartUpClearsWhatAnEarlierRunLeft) {
  graphics::image_store().bytes.fill(0xAA);
  generator_state().state = 7;
  fake.keyboard.waiting = {{'q', 0x10, false}};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(generator_state().state, 327'680U) << "no draw before the key ended the show";
}

}  // namespace
}  // namespace tival::services
