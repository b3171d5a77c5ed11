#include "platform/terminal/terminal_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tival::platform::terminal {
namespace {

// Signals as a test sets them.
struct FakeSignals final : posix::SignalState {
  [[nodiscard]] bool termination_requested() const override { return ending; }
  [[nodiscard]] int termination_signal() const override { return ending ? 15 : 0; }
  [[nodiscard]] int wake_fd() const override { return -1; }
  void drain_wake() override {}
  [[nodiscard]] bool flags_pending() const override { return resized || continued || ending; }
  bool take_resized() override { return std::exchange(resized, false); }
  bool take_continued() override { return std::exchange(continued, false); }
  bool ending = false;
  bool resized = false;
  bool continued = false;
};

// A pseudo-terminal whose far end the test types on and reads.
class TerminalIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{24, 80, 640, 384};
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // As the program opens its terminal: reads and writes never block.
    ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    io_ = std::make_unique<TerminalIo>(
        slave_,
        signals_,
        [this] { ++follows_; },
        [this] { ++answered_; },
        [this](int, std::string_view bytes) {
          given_back_ += bytes;
          return giving_back_;
        });
    ASSERT_TRUE(io_->enter_raw_mode("", ""));
  }
  void TearDown() override {
    io_.reset();
    ::close(master_);
  }
  // Types the bytes and waits, at most a few seconds, until the program end has them
  // all: the line discipline passes them on a little later.
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::tcdrain(master_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waiting_bytes() < static_cast<int>(bytes.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      ::poll(nullptr, 0, 1);
    }
  }
  [[nodiscard]] int waiting_bytes() const {
    int count = 0;
    ::ioctl(slave_, FIONREAD, &count);
    return count;
  }
  // What the far end has received: at least `bytes` of it, waited for at most a few
  // seconds, and whatever else has arrived with them.
  std::string read_far_end(std::size_t bytes) const {
    std::string out;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const bool enough = out.size() >= bytes;
      pollfd readable{master_, POLLIN, 0};
      if (::poll(&readable, 1, enough ? 0 : static_cast<int>(std::max<long>(left.count(), 0))) <=
          0) {
        break;
      }
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      out.append(buffer, static_cast<std::size_t>(count));
    }
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  FakeSignals signals_;
  int follows_ = 0;
  int answered_ = 0;
  std::string given_back_;
  bool giving_back_ = true;  // whether the kernel lets the keys be given back
  std::unique_ptr<TerminalIo> io_;
};

TEST_F(TerminalIoTest, KeysTypedAfterTheOneTakenStayOnTheTerminalPastTheEnd) {
  type("qabc");
  EXPECT_EQ(io_->take_key(), (KeyStroke{'q', 0, false}));
  EXPECT_EQ(waiting_bytes(), 3) << "nothing read beyond the key";
  io_->leave_raw_mode("");
  termios now{};
  ::tcgetattr(slave_, &now);
  EXPECT_NE(now.c_lflag & ICANON, 0U) << "the settings are back";
  EXPECT_EQ(waiting_bytes(), 3) << "leaving raw mode discarded nothing";
}

TEST_F(TerminalIoTest, AnswersBetweenKeysAreTakenAndTheKeysKept) {
  type("x\x1b[?62;4c");
  io_->ask("\x1b[c", 100);
  EXPECT_EQ(read_far_end(3), "\x1b[c");
  EXPECT_TRUE(io_->answers().device_attributes);
  EXPECT_TRUE(io_->answers().sixel);
  EXPECT_EQ(io_->take_key(), (KeyStroke{'x', 0, false}));
}

TEST_F(TerminalIoTest, AResizeToANewSizeOrAContinueIsFollowed) {
  struct Case {
    const char* name = nullptr;
    int columns = 0;
    bool resized = false;
    bool continued = false;
    int follows = 0;
  };
  const Case cases[] = {
      {"a resize to the same size", 80, true, false, 0},
      {"a resize to a new size", 100, true, false, 1},
      {"a continue", 100, false, true, 1},
      {"neither", 90, false, false, 0},
  };
  for (const auto& c : cases) {
    follows_ = 0;
    winsize size{24, static_cast<unsigned short>(c.columns), 640, 384};
    ::ioctl(master_, TIOCSWINSZ, &size);
    signals_.resized = c.resized;
    signals_.continued = c.continued;
    io_->take_key();
    EXPECT_EQ(follows_, c.follows) << c.name;
    if (c.follows > 0) {
      EXPECT_EQ(io_->size().columns, c.columns) << c.name;
    }
  }
}

TEST_F(TerminalIoTest, AWriteGivesWayToARequestToEndAndTheEndCancelsWhatWasCut) {
  EXPECT_TRUE(io_->write_all("picture"));
  EXPECT_EQ(read_far_end(7), "picture");
  signals_.ending = true;
  EXPECT_FALSE(io_->write_all("more"));
  io_->leave_raw_mode("end");
  EXPECT_EQ(read_far_end(4),
            "\x18"
            "end");
}

// Keys read while the terminal was asked and not taken go back to the terminal's input at
// the end, before the keys typed after them; answers never do, even those that come
// after the wait; where the kernel forbids giving back, the answers are still dropped.
TEST_F(TerminalIoTest, AtTheEndTheKeysNotTakenAreGivenBackAndTheAnswersDropped) {
  struct Case {
    const char* name = nullptr;
    std::string typed_before;  // read while the terminal is asked
    std::string typed_after;   // still in the terminal's input at the end
    std::string given_back;
    int left_waiting = 0;  // bytes in the terminal's input after the end
    bool giving_back = true;
  };
  const std::string answer = "\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?62;22c";
  const Case cases[] = {
      {"keys typed before an answer", "qxy" + answer, "", "xy", 0, true},
      {"keys typed before and after", "qx\x1b[A" + answer, "yz", "x\x1b[Ayz", 0, true},
      {"a late answer among keys", "qx", "y" + answer + "z", "xyz", 0, true},
      {"a late answer alone", "q", answer, "", 0, true},
      {"a late answer, giving back forbidden", "qx", "y" + answer, "xy", 0, false},
      {"a lone Escape kept", "q\x1b" + answer, "", "\x1b", 0, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    giving_back_ = c.giving_back;
    type(c.typed_before);
    io_->ask("\x1b[c", 10);
    EXPECT_EQ(read_far_end(3), "\x1b[c") << c.name;
    EXPECT_EQ(io_->take_key(), (KeyStroke{'q', 0, false})) << c.name;
    type(c.typed_after);
    io_->leave_raw_mode("");
    EXPECT_EQ(given_back_, c.given_back) << c.name;
    EXPECT_EQ(waiting_bytes(), c.left_waiting) << c.name << ": nothing left behind";
    given_back_.clear();
  }
}

TEST_F(TerminalIoTest, AnswersAfterTheWaitAreTakenWhileTheShowRuns) {
  io_->ask("\x1b[c", 10);
  EXPECT_EQ(answered_, 0);
  EXPECT_FALSE(io_->answered());
  type("\x1b_Gi=31;OK\x1b\\\x1b[?62;4c");
  io_->idle(50);
  EXPECT_EQ(answered_, 1) << "the display is told once";
  EXPECT_TRUE(io_->answers().kitty_graphics);
  EXPECT_TRUE(io_->answers().sixel);
  io_->idle(10);
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(io_->take_key(), std::nullopt) << "no answer became a key";
}

}  // namespace
}  // namespace tival::platform::terminal
