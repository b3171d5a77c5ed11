// Floating-point flags that the platform's own code raises (a renderer, a terminal
// emulator, the C library) are not the show's faults: a platform whose every call raises
// every flag runs the whole show and its credits without a report, while the show's own
// arithmetic faults still report as before.
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

#include "console/text_console.h"
#include "services/numeric.h"
#include "support/show_fixture.h"

namespace tival::show {
namespace {

using testing::FakePlatform;
using testing::ShowFixture;

// Every flag, as a library that divides by zero, overflows and does invalid operations
// leaves them; and a changed rounding, which the show must not inherit either.
void raise_every_flag() {
  std::feraiseexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_UPWARD);
}

// The fake platform behind services that raise every flag before and after each call.
class NoisyPlatform {
 public:
  explicit NoisyPlatform(FakePlatform& fake)
      : display_(fake.display),
        keyboard_(fake.keyboard),
        clock_(fake.clock),
        files_(fake.files),
        streams_(fake.streams),
        os_(fake.os) {
    platform::install(platform_);
  }
  platform::Clock& clock() { return clock_; }

 private:
  template <class Call>
  static decltype(auto) noisy(Call&& call) {
    raise_every_flag();
    struct After {
      After() = default;
      After(const After&) = delete;
      After& operator=(const After&) = delete;
      ~After() { raise_every_flag(); }
    } after;
    return call();
  }

  class Display final : public platform::Display {
   public:
    explicit Display(platform::Display& inner) : inner_(inner) {}
    void record_start_state() override {
      noisy([&] { inner_.record_start_state(); });
    }
    bool can_show_graphics() override {
      return noisy([&] { return inner_.can_show_graphics(); });
    }
    void show_graphics() override {
      noisy([&] { inner_.show_graphics(); });
    }
    void show_text(int columns, int rows) override {
      noisy([&] { inner_.show_text(columns, rows); });
    }
    void present_graphics(const platform::Frame& frame, const platform::Palette& palette) override {
      noisy([&] { inner_.present_graphics(frame, palette); });
    }
    void present_text(const platform::TextScreen& screen) override {
      noisy([&] { inner_.present_text(screen); });
    }
    void bell() override {
      noisy([&] { inner_.bell(); });
    }
    void restore_start_state() override {
      noisy([&] { inner_.restore_start_state(); });
    }
    bool restore_discards_screen() override {
      return noisy([&] { return inner_.restore_discards_screen(); });
    }

   private:
    platform::Display& inner_;
  };

  class Keyboard final : public platform::Keyboard {
   public:
    explicit Keyboard(platform::Keyboard& inner) : inner_(inner) {}
    std::optional<platform::KeyStroke> take_key() override {
      return noisy([&] { return inner_.take_key(); });
    }
    void discard_keys() override {
      noisy([&] { inner_.discard_keys(); });
    }
    platform::KeyStroke wait_key() override {
      return noisy([&] { return inner_.wait_key(); });
    }

   private:
    platform::Keyboard& inner_;
  };

  class Clock final : public platform::Clock {
   public:
    explicit Clock(platform::Clock& inner) : inner_(inner) {}
    platform::TimeOfDay now() override {
      return noisy([&] { return inner_.now(); });
    }
    void idle(int max_ms) override {
      noisy([&] { inner_.idle(max_ms); });
    }

   private:
    platform::Clock& inner_;
  };

  class File final : public platform::File {
   public:
    explicit File(std::unique_ptr<platform::File> inner) : inner_(std::move(inner)) {}
    std::variant<std::size_t, platform::FileError> read(std::span<std::uint8_t> buffer) override {
      return noisy([&] { return inner_->read(buffer); });
    }
    std::optional<platform::FileError> close() override {
      return noisy([&] { return inner_->close(); });
    }

   private:
    std::unique_ptr<platform::File> inner_;
  };

  class Files final : public platform::FileSystem {
   public:
    explicit Files(platform::FileSystem& inner) : inner_(inner) {}
    std::variant<std::unique_ptr<platform::File>, platform::FileError> open_read(
        std::string_view path) override {
      return noisy([&]() -> std::variant<std::unique_ptr<platform::File>, platform::FileError> {
        auto opened = inner_.open_read(path);
        if (auto* file = std::get_if<std::unique_ptr<platform::File>>(&opened)) {
          return std::make_unique<File>(std::move(*file));
        }
        return opened;
      });
    }

   private:
    platform::FileSystem& inner_;
  };

  class Streams final : public platform::StandardStreams {
   public:
    explicit Streams(platform::StandardStreams& inner) : inner_(inner) {}
    bool input_is_console() override {
      return noisy([&] { return inner_.input_is_console(); });
    }
    bool output_is_console() override {
      return noisy([&] { return inner_.output_is_console(); });
    }
    platform::InputByte read_input_byte() override {
      return noisy([&] { return inner_.read_input_byte(); });
    }
    void write_output(std::string_view bytes) override {
      noisy([&] { inner_.write_output(bytes); });
    }
    std::string output_failure() override {
      return noisy([&] { return inner_.output_failure(); });
    }
    void write_error_line(std::string_view line) override {
      noisy([&] { inner_.write_error_line(line); });
    }

   private:
    platform::StandardStreams& inner_;
  };

  class OperatingSystem final : public platform::OperatingSystem {
   public:
    explicit OperatingSystem(platform::OperatingSystem& inner) : inner_(inner) {}
    platform::OsVersion version() override {
      return noisy([&] { return inner_.version(); });
    }
    std::size_t stack_limit_bytes() override {
      return noisy([&] { return inner_.stack_limit_bytes(); });
    }
    bool break_checking() override {
      return noisy([&] { return inner_.break_checking(); });
    }
    void set_break_checking(bool on) override {
      noisy([&] { inner_.set_break_checking(on); });
    }
    bool termination_requested() override {
      return noisy([&] { return inner_.termination_requested(); });
    }
    int termination_signal() override {
      return noisy([&] { return inner_.termination_signal(); });
    }

   private:
    platform::OperatingSystem& inner_;
  };

  Display display_;
  Keyboard keyboard_;
  Clock clock_;
  Files files_;
  Streams streams_;
  OperatingSystem os_;
  platform::Platform platform_{display_, keyboard_, clock_, files_, streams_, os_};
};

class ArithmeticFaultsTest : public ShowFixture {
 protected:
  void TearDown() override {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
  }
};

TEST_F(ArithmeticFaultsTest, TheNoisyPlatformRaisesEveryFlag) {
  NoisyPlatform noisy(fake);
  std::feclearexcept(FE_ALL_EXCEPT);
  noisy.clock().now();
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_ALL_EXCEPT)
      << "else the tests below prove nothing";
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
}

TEST_F(ArithmeticFaultsTest, FlagsOfThePlatformNeverBecomeAReport) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int credits_rows;  // the cursor's row at the end: 6 after the credits
    std::size_t frames;
  };
  const Case cases[] = {
      {"KeyAfterSixBlinks", [this] { strike_at_take(7); }, 6, 5U + 2U * (2 + 1 + 3 + 3 + 3 + 2)},
      {"EndOfRedirectedInput", [this] { fake.streams.input_console = false; }, 1, 5},
      {"KeyBeforeTheFirstPoll",
       [this] {
         fake.keyboard.waiting.push_back({'x', 0x2D, false});
       },
       6,
       5},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    const NoisyPlatform noisy(fake);
    EXPECT_EQ(run(), 0) << c.name;
    EXPECT_EQ(console::console_state().cursor_row, c.credits_rows) << c.name;
    EXPECT_EQ(fake.display.frames.size(), c.frames) << c.name << ": the same blinks";
    EXPECT_EQ(fake.streams.output.find("Overflow"), std::string::npos) << c.name;
    EXPECT_EQ(fake.streams.output.find("Division"), std::string::npos) << c.name;
  }
}

TEST_F(ArithmeticFaultsTest, TheShowsOwnFaultsStillReport) {
  volatile double zero = 0.0;
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"InvalidOperation",
       [&] {
         volatile double r = zero / zero;
         (void)r;
         services::check_real_faults();
       },
       6},
      {"DivisionByZero",
       [&] {
         volatile double r = 1.0 / zero;
         (void)r;
         services::check_real_faults();
       },
       11},
      {"BeyondASingle", [] { services::to_real(1e308); }, 6},
      {"RoundsTo32768", [] { services::round_to_int16(32'767.5); }, 6},
      {"Seventy thousand", [] { services::round_to_int16(70'000.0); }, 6},
      {"NotANumber", [] { services::round_to_int16(std::numeric_limits<double>::quiet_NaN()); }, 6},
      {"UnderflowIsSilent",
       [] {
         volatile double r = 1e-300 * 1e-300;
         (void)r;
         services::check_real_faults();
       },
       0},
      {"TiesToEven", [] { EXPECT_EQ(services::round_to_int16(2.5), 2); }, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    const NoisyPlatform noisy(fake);
    // A platform call just before, as the show makes between its steps.
    platform::current().clock.now();
    EXPECT_EQ(testing::raised_error(c.fault), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tival::show
