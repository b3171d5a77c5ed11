// How each way out of the system ends: its exit status, and where a report locates the
// error.
#include <csignal>
#include <functional>
#include <optional>
#include <ostream>

#include "services/errors.h"
#include "show/call_sites.h"
#include "support/show_fixture.h"

namespace tival::show {
namespace {

using testing::FakePlatform;
using testing::ShowFixture;

class ExitStatusTest : public ShowFixture {
 protected:
  // A request to end from outside, as a signal (or, with 0, a page's stop) makes one.
  void request_end(int signal) {
    fake.os.end_requested = true;
    fake.os.end_signal = signal;
  }
};

// A picture file whose base and alternate frames are the given records; the base is
// padded to its 8004 bytes so the alternate starts where the show looks for it.
std::vector<std::uint8_t> file_of_records(std::vector<std::uint8_t> base,
                                          const std::vector<std::uint8_t>& alternate) {
  base.resize(8004, 0);
  base.insert(base.end(), alternate.begin(), alternate.end());
  return testing::memory_image(base);
}

// 168 x 95: the same number of bytes as a quarter's picture at most, but wider than
// the 160 columns right of x = 160.
std::vector<std::uint8_t> too_wide_record() {
  return testing::raw_record(168, 95, std::vector<std::uint8_t>(95 * 4 * 21, 0x5A));
}

// A picture file cut short of the payload its header declares.
std::vector<std::uint8_t> cut_picture_file() {
  auto file = testing::picture_file(5);
  file.resize(100);
  return file;
}

std::vector<std::uint8_t> quarter_record(int seed) {
  return testing::encode_record(testing::pattern(160, 100, seed));
}

TEST_F(ExitStatusTest, EveryWayOutEndsWithItsStatus) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int status;
  };
  const Case cases[] = {
      {"NormalEnd", [this] { strike_at_take(3); }, 0},
      {"EndOfRedirectedInput", [this] { fake.streams.input_console = false; }, 0},
      {"FileNotFound", [this] { fake.files.remove("tival.gr1"); }, 53},
      {"BadFileMode", [this] { fake.files.put("tival.gr0", cut_picture_file()); }, 54},
      {"AccessRefused",
       [this] {
         put_picture(2, 3);
         fake.files.files["tival.gr2"].open_error = platform::FileError::AccessRefused;
       },
       75},
      {"NoGraphicsScreen", [this] { fake.display.graphics_available = false; }, 5},
      {"StartUpError",
       [this] {
         fake.os.os_version = {2, 9};
       },
       1},
      {"LowLevelFatal", [this] { fake.os.stack_limit = 1024; }, 255},
      {"TerminationSignalAtAPoll",
       [this] {
         fake.keyboard.on_take = [this](int take) {
           if (take == 2) request_end(SIGTERM);
         };
       },
       128 + SIGTERM},
      {"HangUpDuringAWait",
       [this] {
         fake.clock.on_read = [this](std::int64_t) {
           if (fake.display.frames.size() == 6) request_end(SIGHUP);
         };
       },
       128 + SIGHUP},
      {"InterruptWhileInputIsRedirected",
       [this] {
         fake.streams.input_console = false;
         fake.streams.input_ends = false;
         fake.clock.on_read = [this](std::int64_t) {
           if (fake.display.frames.size() == 8) request_end(SIGINT);
         };
       },
       128 + SIGINT},
      {"RequestWithoutASignal",
       [this] {
         fake.keyboard.on_take = [this](int take) {
           if (take == 2) request_end(0);
         };
       },
       0},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    EXPECT_EQ(run(), c.status) << c.name;
  }
}

// The display and the files of the fake platform, with a hook at the moment a run
// records the display (where a terminal is asked what it can do), switches to the
// graphics screen and opens a file.
class HookedPlatform {
 public:
  explicit HookedPlatform(FakePlatform& fake) : display_(fake.display), files_(fake.files) {
    platform_.emplace(
        platform::Platform{display_, fake.keyboard, fake.clock, files_, fake.streams, fake.os});
    platform::install(*platform_);
  }
  std::function<void()> on_record;
  std::function<void()> on_graphics;
  std::function<void()> on_open;

 private:
  class Display final : public platform::Display {
   public:
    explicit Display(platform::Display& inner) : inner_(inner) {}
    void record_start_state() override {
      inner_.record_start_state();
      if (hook_->on_record) hook_->on_record();
    }
    bool can_show_graphics() override { return inner_.can_show_graphics(); }
    void show_graphics() override {
      inner_.show_graphics();
      if (hook_->on_graphics) hook_->on_graphics();
    }
    void show_text(int columns, int rows) override { inner_.show_text(columns, rows); }
    void present_graphics(const platform::Frame& frame, const platform::Palette& palette) override {
      inner_.present_graphics(frame, palette);
    }
    void present_text(const platform::TextScreen& screen) override { inner_.present_text(screen); }
    void bell() override { inner_.bell(); }
    void restore_start_state() override { inner_.restore_start_state(); }
    bool restore_discards_screen() override { return inner_.restore_discards_screen(); }
    HookedPlatform* hook_ = nullptr;

   private:
    platform::Display& inner_;
  };
  class Files final : public platform::FileSystem {
   public:
    explicit Files(platform::FileSystem& inner) : inner_(inner) {}
    std::variant<std::unique_ptr<platform::File>, platform::FileError> open_read(
        std::string_view path) override {
      if (hook_->on_open) hook_->on_open();
      return inner_.open_read(path);
    }
    HookedPlatform* hook_ = nullptr;

   private:
    platform::FileSystem& inner_;
  };

  Display display_;
  Files files_;
  std::optional<platform::Platform> platform_;

 public:
  HookedPlatform(const HookedPlatform&) = delete;
  HookedPlatform& operator=(const HookedPlatform&) = delete;
  void hook() {
    display_.hook_ = this;
    files_.hook_ = this;
  }
};

// First cause wins: a request to end is served at once, with no further step and its
// own status; an error reported before the request keeps its code and its report.
TEST_F(ExitStatusTest, TheFirstCauseWins) {
  struct Case {
    const char* name;
    std::function<void(HookedPlatform&)> arrange;
    int status;
    bool reported;
  };
  const auto request = [this](int signal) { return [this, signal] { request_end(signal); }; };
  const Case cases[] = {
      {"RequestDuringTheQuery",
       [&](HookedPlatform& hooked) { hooked.on_record = request(SIGTERM); },
       128 + SIGTERM,
       false},
      {"RequestBeforeTheFirstLoad",
       [&](HookedPlatform& hooked) { hooked.on_graphics = request(SIGHUP); },
       128 + SIGHUP,
       false},
      {"RequestDuringTheLoadThatFails",
       [&](HookedPlatform& hooked) { hooked.on_open = request(SIGINT); },
       128 + SIGINT,
       false},
      {"RequestDuringThePrompt",
       [&](HookedPlatform&) {
         fake.streams.on_write = [this] {
           if (fake.streams.output.ends_with("Hit any key")) {
             request_end(SIGTERM);
           }
         };
       },
       53,
       true},
  };
  for (const auto& c : cases) {
    SetUp();
    HookedPlatform hooked(fake);
    hooked.hook();
    fake.files.remove("tival.gr0");
    fake.display.discards_graphics_on_restore = true;
    c.arrange(hooked);
    EXPECT_EQ(run(), c.status) << c.name;
    EXPECT_EQ(fake.display.restores, 1) << c.name;
    EXPECT_TRUE(fake.os.break_on) << c.name;
    EXPECT_EQ(fake.keyboard.waits, 0) << c.name << ": a request cuts the prompt's wait";
    if (!c.reported) {
      EXPECT_EQ(fake.streams.output, "") << c.name << ": no report, no prompt";
      EXPECT_EQ(services::error_key(), 0) << c.name;
      continue;
    }
    const std::string report = services::format_report(53, site::wall[0].load.location());
    std::string expected = report;
    expected.append("\r\nHit any key to return to system\r\n").append(report);
    EXPECT_EQ(fake.streams.output, expected)
        << c.name << ": the report again on the screen the restore brings back";
  }
}

TEST_F(ExitStatusTest, TheStatusTableByErrorKey) {
  struct Case {
    const char* name;
    std::uint16_t key;
    int signal;
    int status;
  };
  const Case cases[] = {
      {"NormalEnd", 0, 0, 0},
      {"Ordinary", 53, 0, 53},
      {"OrdinaryWithoutRecord", 200, 0, 200},
      {"Fatal", 0x9007, 0, 7},
      {"StartUpVersion", 0x9800, 0, 1},
      {"StartUpMemory", 0x9802, 0, 1},
      {"Terminate", 0, SIGTERM, 143},
      {"HangUp", 0, SIGHUP, 129},
      {"Interrupt", 0, SIGINT, 130},
      {"ErrorBeforeTheSignal", 53, SIGTERM, 53},
      {"FatalBeforeTheSignal", 0x9007, SIGHUP, 7},
      {"StartUpErrorBeforeTheSignal", 0x9800, SIGINT, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(services::exit_status_for(c.key, c.signal), c.status) << c.name;
  }
}

TEST_F(ExitStatusTest, AFatalErrorEndsWithItsCodeAfterThePrompt) {
  fake.streams.input_console = true;
  fake.streams.output_console = true;
  services::start_up_state().input_is_console = true;
  services::start_up_state().output_is_console = true;
  EXPECT_EQ(
      testing::exit_status_of([] { services::raise_error(services::Error::OutOfStackSpace); }), 7);
  EXPECT_EQ(fake.keyboard.waits, 1);
}

TEST_F(ExitStatusTest, ASignalEndsThroughTheNormalTermination) {
  fake.keyboard.on_take = [this](int take) {
    if (take == 2) request_end(SIGTERM);
  };
  EXPECT_EQ(run(), 143);
  EXPECT_TRUE(fake.streams.output.empty()) << "no report, no prompt";
  EXPECT_EQ(fake.display.restores, 1);
  EXPECT_TRUE(fake.os.break_on);
  EXPECT_EQ(fake.files.open_handles, 0);
  EXPECT_EQ(services::error_key(), 0);
}

// The report names the call that failed: each case fails at one site.
TEST_F(ExitStatusTest, AReportLocatesTheCallThatFailed) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    CallSite site;
    int status;
  };
  const Case cases[] = {
      {"NoGraphicsScreen",
       [this] { fake.display.graphics_available = false; },
       site::graphics_screen,
       5},
      {"WallFirstFileMissing", [this] { fake.files.remove("tival.gr0"); }, site::wall[0].load, 53},
      {"WallLastFileMissing", [this] { fake.files.remove("tival.gr3"); }, site::wall[3].load, 53},
      {"WallFrameTooWide",
       [this] {
         fake.files.put("tival.gr1", file_of_records(too_wide_record(), quarter_record(7)));
       },
       site::wall[1].draw,
       5},
      // The first blink is of the bottom left quarter (tival.gr2), the third of the top
      // right one (tival.gr1).
      {"RemovedDuringTheShow",
       [this] {
         fake.keyboard.on_take = [this](int take) {
           if (take == 1) fake.files.remove("tival.gr2");
         };
       },
       site::in_blink[2].load,
       53},
      {"ShortenedDuringTheShow",
       [this] {
         fake.keyboard.on_take = [this](int take) {
           if (take == 1) fake.files.put("tival.gr2", cut_picture_file());
         };
       },
       site::in_blink[2].load,
       54},
      {"AlternateFrameTooWide",
       [this] {
         fake.keyboard.on_take = [this](int take) {
           if (take == 3) {
             fake.files.put("tival.gr1", file_of_records(quarter_record(2), too_wide_record()));
           }
         };
       },
       site::in_blink[1].alternate,
       5},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.streams.output_console = false;
    c.arrange();
    EXPECT_EQ(run(), c.status) << c.name;
    EXPECT_EQ(services::current_location(), c.site.location()) << c.name;
    const std::string report = services::format_report(services::error_key(), c.site.location());
    EXPECT_EQ(fake.streams.output, report) << c.name;
  }
}

TEST(CallSiteTest, EverySiteHasItsOwnAddressAndCall) {
  const std::vector<SiteCall> calls = site_calls();
  ASSERT_GE(calls.size(), 50U);
  for (std::size_t i = 1; i < calls.size(); ++i) {
    const auto before = calls[i - 1].site.location();
    const auto here = calls[i].site.location();
    EXPECT_TRUE(before.segment < here.segment ||
                (before.segment == here.segment && before.offset < here.offset))
        << calls[i].call << " shares or precedes the address of " << calls[i - 1].call;
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (std::size_t j = i + 1; j < calls.size(); ++j) {
      EXPECT_NE(calls[i].call, calls[j].call);
    }
  }
}

}  // namespace
}  // namespace tival::show
