// The real tival in a pseudo-terminal of any size the window size fields can claim:
// the show runs and ends as usual, shows a notice or a picture, and its memory stays
// within the picture's cap. No emulator here: one of 65535 x 65535 cells would be
// larger than the fault this looks for.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/picture_file.h"
#include "support/temp_directory.h"

namespace tival::testing {
namespace {

using namespace std::chrono_literals;

struct ShowRun {
  std::optional<int> status;  // nullopt: it did not end
  std::string output;
  long peak_kb = 0;  // the process's peak resident memory while the show ran
};

// What the program wrote: its start, and whether a whole frame (or the notice) has come.
struct Written {
  std::string start;
  std::string tail;  // the last bytes read, where a frame's end may begin
  bool frame_whole = false;
};

// Reads what the program writes for the given time, or until a whole frame has come.
void drain(int master, Written& written, std::chrono::milliseconds time, bool until_frame) {
  // Every frame and the notice end their synchronized output so.
  constexpr std::string_view frame_end = "\x1b[?2026l";
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end && !(until_frame && written.frame_whole)) {
    pollfd waiting{master, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    char buffer[65536];
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count <= 0) return;
    const std::string_view got(buffer, static_cast<std::size_t>(count));
    // Only the start is kept: the rest of a huge picture is not looked at.
    if (written.start.size() < (1U << 20)) written.start += got;
    // A frame's end may be cut between two reads.
    const std::string seen = written.tail + std::string(got);
    if (seen.find(frame_end) != std::string::npos) written.frame_whole = true;
    written.tail = seen.substr(seen.size() - std::min(seen.size(), frame_end.size() - 1));
  }
}

long peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

ShowRun run_show(const std::string& directory, winsize size, const std::string& renderer) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::clearenv();
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    ::setenv("TIVAL_DISPLAY", "terminal", 1);
    ::setenv("TIVAL_TERMINAL_GRAPHICS", renderer.c_str(), 1);
    ::execl(TIVAL_BINARY, "tival", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ShowRun run;
  Written written;
  // The memory is looked at once the first picture (or the notice) is whole: a loaded
  // machine may take far longer than usual to get there.
  drain(master, written, 20s, true);
  run.peak_kb = peak_kb(pid);
  EXPECT_EQ(::write(master, "q", 1), 1) << "the key that ends the show";
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!run.status && std::chrono::steady_clock::now() < end) {
    drain(master, written, 50ms, false);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.output = written.start;
  if (!run.status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(master);
  return run;
}

TEST(TerminalSizeEndToEnd, AnySizeGivesANoticeOrAPictureWithinTheCap) {
  TempDirectory temp;
  for (int k = 0; k < 4; ++k) {
    graphics::IndexedImage base{160, 100, std::vector<std::uint8_t>(16'000, 1 + 3 * k)};
    const auto bytes = graphics::encode_picture_file(base, base);
    std::ofstream(temp.path() / ("tival.gr" + std::to_string(k)), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  struct Case {
    const char* name = nullptr;
    winsize size{};
    const char* renderer = "blocks";
    bool picture = false;
  };
  const Case cases[] = {
      {"0x0", {0, 0, 0, 0}, "blocks", true},  // no size told: 80 x 24
      {"1x1", {1, 1, 0, 0}, "blocks", false},
      {"65535x65535 blocks", {65535, 65535, 0, 0}, "blocks", true},
      {"65535x65535 pixel fields 65535 blocks", {65535, 65535, 65535, 65535}, "blocks", true},
      {"65535x65535 pixel fields 65535 sixel", {65535, 65535, 65535, 65535}, "sixel", true},
      {"1x1 pixel fields 65535 kitty", {1, 1, 65535, 65535}, "kitty", true},
      {"24x80 pixel fields 65535 iterm2", {24, 80, 65535, 65535}, "iterm2", true},
  };
  // The largest picture is 8192 x 8192 pixels; a few copies of it and its encoding.
  constexpr long bound_kb = 512 * 1024;
  for (const Case& c : cases) {
    const ShowRun run = run_show(temp.path().string(), c.size, c.renderer);
    EXPECT_EQ(run.status, std::optional<int>(0)) << c.name;
    EXPECT_GT(run.peak_kb, 0) << c.name;
    EXPECT_LT(run.peak_kb, bound_kb) << c.name;
    // The notice, cut at the terminal's width.
    const bool notice = run.output.find("\x1b[2J\x1b[HT") != std::string::npos;
    EXPECT_EQ(!notice, c.picture) << c.name;
  }
}

}  // namespace
}  // namespace tival::testing
