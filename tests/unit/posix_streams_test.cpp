#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/personality.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/posix/posix_system.h"

namespace tival::platform::posix {
namespace {

// A signal state the test sets: no handler, no process-wide flag.
class TestSignals final : public SignalState {
 public:
  TestSignals() { EXPECT_EQ(::pipe(wake_), 0); }
  TestSignals(const TestSignals&) = delete;
  TestSignals& operator=(const TestSignals&) = delete;
  ~TestSignals() override {
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  [[nodiscard]] bool termination_requested() const override { return signal != 0; }
  [[nodiscard]] int termination_signal() const override { return signal; }
  [[nodiscard]] int wake_fd() const override { return wake_[0]; }
  void drain_wake() override {}
  [[nodiscard]] bool flags_pending() const override { return signal != 0 || resized; }
  bool take_resized() override { return std::exchange(resized, false); }
  bool take_continued() override { return false; }
  void ending_with(int status) override { settled = status; }

  int signal = 0;
  bool resized = false;
  int settled = -1;

 private:
  int wake_[2] = {-1, -1};
};

TestSignals& quiet_signals() {
  static TestSignals signals;
  return signals;
}

// Reads bytes from a real descriptor as standard input.
std::vector<InputByte> read_bytes(int fd, int count) {
  PosixStreams streams(quiet_signals(), fd, 1);
  EXPECT_FALSE(streams.input_is_console());
  std::vector<InputByte> got;
  got.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) got.push_back(streams.read_input_byte());
  return got;
}

// Owns both the file and its descriptor, so it has to outlive the reads. Copying is deleted
// because two copies would close the same descriptor twice.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    // The process id keeps test processes that run at the same time apart. Two objects alive in
    // one process would share the path.
    path_ = std::filesystem::temp_directory_path() / ("tival-stdin-" + std::to_string(::getpid()));
    std::ofstream(path_, std::ios::binary) << bytes;
    fd_ = ::open(path_.c_str(), O_RDONLY);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

TEST(PosixStreamsTest, AFileGivesItsBytesThenTheEnd) {
  TempFile file("xy");
  const auto got = read_bytes(file.fd(), 3);
  EXPECT_EQ(got[0].kind, InputByteKind::Byte);
  EXPECT_EQ(got[0].value, 'x');
  EXPECT_EQ(got[1].value, 'y');
  EXPECT_EQ(got[2].kind, InputByteKind::End);
}

TEST(PosixStreamsTest, AnEmptyFileEndsAtOnce) {
  TempFile file("");
  EXPECT_EQ(read_bytes(file.fd(), 1)[0].kind, InputByteKind::End);
}

TEST(PosixStreamsTest, AnOpenPipeWithNoDataGivesNothingWithoutWaiting) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The write end is still open, so an empty pipe means that nothing is waiting yet, not that the
  // input has ended.
  EXPECT_EQ(read_bytes(pipe_fds[0], 1)[0].kind, InputByteKind::NoneWaiting);
  ASSERT_EQ(::write(pipe_fds[1], "q", 1), 1);
  const auto got = read_bytes(pipe_fds[0], 2);
  EXPECT_EQ(got[0].value, 'q');
  EXPECT_EQ(got[1].kind, InputByteKind::NoneWaiting);
  // O_NONBLOCK belongs to the open file description, which other processes may share, so leaving
  // it set would change their reads too.
  EXPECT_EQ(::fcntl(pipe_fds[0], F_GETFL) & O_NONBLOCK, 0) << "the descriptor stays blocking";
  ::close(pipe_fds[1]);
  EXPECT_EQ(read_bytes(pipe_fds[0], 1)[0].kind, InputByteKind::End) << "a pipe that closed";
  ::close(pipe_fds[0]);
}

TEST(PosixStreamsTest, WritesReachTheDescriptorWhole) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  PosixStreams streams(quiet_signals(), 0, pipe_fds[1]);
  streams.write_output("\r\nFile not found");
  std::array<char, 64> buffer{};
  const ssize_t got = ::read(pipe_fds[0], buffer.data(), buffer.size());
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(got)), "\r\nFile not found");
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Once the end is asked for, what the end writes still gets through (the report written
// again after the restore); an output that takes nothing gives it up within the bound.
TEST(PosixStreamsTest, AfterARequestToEndWritesGoOnButNeverWaitLong) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  TestSignals signals;
  signals.signal = SIGTERM;
  PosixStreams streams(signals, 0, pipe_fds[1]);
  streams.write_output("\r\nFile not found");
  std::array<char, 64> buffer{};
  const ssize_t got = ::read(pipe_fds[0], buffer.data(), buffer.size());
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(got)), "\r\nFile not found");
  // Fill the pipe, then write to it: nothing reads, so the write gives up.
  ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (::write(pipe_fds[1], block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, 0), 0);
  const auto start = std::chrono::steady_clock::now();
  streams.write_output("more");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(PosixClockTest, AnIdleWithASignalPendingReturnsAtOnce) {
  TestSignals signals;
  signals.resized = true;
  PosixClock clock(signals);
  const auto start = std::chrono::steady_clock::now();
  clock.idle(5'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PosixClockTest, AReadingIsTheLocalTimeOfTheMomentItIsRead) {
  // The local time is worked out once a second: each reading still lies between the
  // system clock's local times just before and just after it, across a second's end.
  TestSignals signals;
  PosixClock clock(signals);
  const auto hundredths = [](const TimeOfDay& t) {
    return ((t.hours * 60L + t.minutes) * 60L + t.seconds) * 100L + t.hundredths;
  };
  const auto system_now = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return time_of_day_for(now.tv_sec, now.tv_nsec);
  };
  const int first_second = system_now().seconds;
  // Until ten readings after the first of the next second.
  for (int after_the_second = 0; after_the_second < 10;) {
    const TimeOfDay before = system_now();
    const TimeOfDay reading = clock.now();
    const TimeOfDay after = system_now();
    if (hundredths(after) < hundredths(before)) continue;  // midnight in between
    ASSERT_GE(hundredths(reading), hundredths(before));
    ASSERT_LE(hundredths(reading), hundredths(after));
    if (reading.seconds != first_second) ++after_the_second;
    timespec pause{0, 1'000'000};  // a reading a millisecond, for a second at most
    ::nanosleep(&pause, nullptr);
  }
}

// An idle ends just past the start of the hundredth in which a reading can first show
// the time the caller asked to idle through, never later than that time.
TEST(PosixClockTest, AnIdleEndsAtTheStartOfAHundredth) {
  struct Case {
    const char* name;
    long long now_into_hundredth_ns;
    int max_ms;
    long long expected_ns;
  };
  constexpr long long ms = 1'000'000;
  constexpr long long margin = 200'000;
  const long long hundredth_start = 1'766'400'000LL * 1'000'000'000LL + 500 * ms;
  // From 3 ms in, 300 ms reaches 303 ms; the last hundredth starts at 300, which is 297 ms away,
  // plus the margin. From 8 ms in, 5 ms reaches 13, so the idle ends at 10: 2 ms plus the margin.
  // From 0.1 ms in, 9.9 ms plus 0.2 would exceed the 10 ms asked for, so the result is capped at
  // 10.
  const Case cases[] = {
      {"ThreeMillisecondsIntoTheHundredth", 3 * ms, 300, 297 * ms + margin},
      {"AtTheStartOfAHundredth", 0, 300, 300 * ms},
      {"NoHundredthStartsWithin", 3 * ms, 5, 5 * ms},
      {"TheNextHundredthStartsWithin", 8 * ms, 5, 2 * ms + margin},
      {"TheMarginWouldGoPastTheEnd", 100'000, 10, 10 * ms},
      {"Nothing", 3 * ms, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idle_ns_for(hundredth_start + c.now_into_hundredth_ns, c.max_ms), c.expected_ns)
        << c.name;
  }
}

TEST(PosixSystemTest, AKernelThatCallsItselfTwoPointSixPassesTheVersionChecks) {
  const int before = ::personality(0xFFFFFFFF);
  ASSERT_NE(before, -1);
  ASSERT_NE(::personality(static_cast<unsigned long>(before) | UNAME26), -1);
  utsname name{};
  ::uname(&name);
  const std::string release = name.release;
  PosixOperatingSystem os(quiet_signals());
  const OsVersion version = os.version();
  ::personality(static_cast<unsigned long>(before));
  EXPECT_TRUE(release.starts_with("2.6")) << release;
  EXPECT_TRUE(version.major > 2 || (version.major == 2 && version.minor >= 10))
      << version.major << "." << version.minor;
}

}  // namespace
}  // namespace tival::platform::posix
