// The signal path's deadline against the terminal's own restore, and the terminal's
// query wait against a request to end. The deadline ends the process, so each case runs
// in a child of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/posix/signals.h"
#include "platform/posix/terminal_writes.h"
#include "platform/terminal/terminal_io.h"
#include "support/child_process.h"

namespace tival::platform {
namespace {

using namespace std::chrono_literals;

// Runs body in a fresh run of this test program (gtest's threadsafe death tests execute
// it again) and expects its exit status: a fork would inherit what earlier tests set up
// once per process (the handlers, the mask) and lack the deadline's timer, which a fork
// does not keep. A body that returns has not met its deadline: status 99.
#define EXPECT_CHILD_EXITS(body, status, why)       \
  do {                                              \
    GTEST_FLAG_SET(death_test_style, "threadsafe"); \
    EXPECT_EXIT(                                    \
        {                                           \
          (body)();                                 \
          ::_exit(99);                              \
        },                                          \
        ::testing::ExitedWithCode(status),          \
        "")                                         \
        << (why);                                   \
  } while (false)

// Writes to the terminal until it holds no more, as one whose reader has stopped. The
// kernel moves written bytes on to the far end's buffer a little later, which makes room
// again: the filling is repeated until that stops.
void fill(int fd) {
  const std::string block(4096, 'x');
  for (int round = 0; round < 3; ++round) {
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::usleep(5'000);
  }
  while (::write(fd, block.data(), block.size()) > 0) {
  }
}

// A pseudo-terminal that nobody reads, its program end non-blocking as the terminal's.
class DeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{24, 80, 0, 0};
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    ::tcgetattr(slave_, &before_);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  [[nodiscard]] termios now() const {
    termios settings{};
    ::tcgetattr(slave_, &settings);
    return settings;
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

// The end's restore waits for room on a terminal that does not read; the deadline of the
// request to end comes in the middle of that wait and still leaves the settings as found.
TEST_F(DeadlineTest, TheDeadlineDuringTheRestoreStillPutsBackTheSettings) {
  const auto body = [&] {
    posix::install_signal_handlers();
    terminal::TerminalIo io(slave_, posix::process_signals(), [] {});
    if (!io.enter_raw_mode("\x18\x1b[0m", "")) ::_exit(98);
    posix::process_signals().ending_with(7);
    const long long asked = posix::monotonic_ms();
    ::raise(SIGTERM);
    // The restore starts three quarters through the deadline and waits for room past it.
    while (posix::monotonic_ms() - asked < posix::end_deadline_ms / 2) {
    }
    fill(slave_);
    io.leave_raw_mode("\x1b[?25h");
    ::_exit(97);  // the restore ran to its end before the deadline
  };
  EXPECT_CHILD_EXITS(body, 7, "the status the end settled on");
  EXPECT_EQ(now().c_lflag, before_.c_lflag);
  EXPECT_EQ(now().c_iflag, before_.c_iflag);
}

// A request to end that comes while the terminal's answers are awaited is served at once,
// not when the wait runs out.
TEST_F(DeadlineTest, ARequestToEndCutsTheQueryWaitShort) {
  const auto body = [&] {
    posix::install_signal_handlers();
    terminal::TerminalIo io(slave_, posix::process_signals(), [] {});
    if (!io.enter_raw_mode("", "")) ::_exit(98);
    // The request comes once the question has reached the terminal: the wait has begun.
    std::thread requester([this] {
      // As every thread but the main one: the request is the main thread's to take, where
      // it waits (a thread that took it would leave the wait asleep).
      sigset_t ending{};
      ::sigemptyset(&ending);
      for (const int number : posix::ending_signals) ::sigaddset(&ending, number);
      ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
      std::string seen;
      char buffer[64];
      while (seen.find("\x1b[c") == std::string::npos) {
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(count));
      }
      ::kill(::getpid(), SIGTERM);
    });
    // Without an answer the wait would run past the deadline, which ends the child.
    io.ask("\x1b[c", 60'000);
    requester.join();
    ::_exit(posix::termination_requested() ? 0 : 96);
  };
  EXPECT_CHILD_EXITS(body, 0, "ended by the deadline: the request did not cut the wait short");
}

// A parent that blocked the requests to end (and the deadline) does not keep them from
// the program: each is taken as soon as it is sent.
TEST(InheritedSignalMask, ARequestToEndIsTakenThoughTheParentBlockedIt) {
  for (const int number : posix::ending_signals) {
    const auto body = [number] {
      sigset_t blocked{};
      ::sigfillset(&blocked);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      posix::install_signal_handlers();
      ::kill(::getpid(), number);
      ::_exit(posix::termination_signal() == number ? 0 : 96);
    };
    EXPECT_CHILD_EXITS(body, 0, "signal " + std::to_string(number));
  }
}

// A stop that comes while a write waits for room on a terminal that does not read is
// taken after a short wait, the rest of the write given up. The child tells through a
// pipe when its write has begun, and only then is the stop sent.
TEST_F(DeadlineTest, AStopDuringAWriteToATerminalThatDoesNotReadIsTaken) {
  int begun[2];
  ASSERT_EQ(::pipe(begun), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(begun[0]);
    ::setpgid(0, 0);  // a group of its own in this session, where a stop stops it
    posix::install_signal_handlers();
    fill(slave_);
    posix::begin_terminal_write();  // from here a stop waits for the write
    if (::write(begun[1], "w", 1) != 1) ::_exit(95);
    const bool whole =
        posix::write_unless_ending(slave_, std::string(4096, 'y'), posix::process_signals());
    posix::end_terminal_write();  // the stop is taken here
    ::_exit(whole ? 96 : 0);
  }
  ::close(begun[1]);
  pollfd told{begun[0], POLLIN, 0};
  char byte = 0;
  const bool write_begun = ::poll(&told, 1, 30'000) == 1 && ::read(begun[0], &byte, 1) == 1;
  ::close(begun[0]);
  if (!write_begun) {
    tival::testing::wait_or_kill(pid, 0ms);
    FAIL() << "the child never began its write";
  }
  ::kill(pid, SIGTSTP);
  int status = 0;
  const bool stopped = tival::testing::wait_until_stopped(pid, 10s, &status);
  EXPECT_TRUE(stopped) << "the stop waited for a terminal that does not read";
  ::kill(pid, SIGCONT);
  const std::optional<int> ended = tival::testing::wait_or_kill(pid, stopped ? 30s : 0ms);
  if (stopped) {
    ASSERT_TRUE(ended.has_value()) << "the child did not end after the continue";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "the write was given up";
  }
}

}  // namespace
}  // namespace tival::platform
