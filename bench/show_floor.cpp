// The floor for the show's cost: the least a program must do to show the same output.
// It opens and reads the four picture files and writes the recorded wall in one write,
// then blinks as the show does: it draws the same quarter and repeat count from the
// show's generator, reads that quarter's picture file once (as the show must, to show
// the file's present content) and writes the blink's recorded frames, one every 0.3 s,
// sleeping in between; a byte on standard input ends it after the blink, as a key
// ends the show. Each distinct frame is read from the replay the first time it is
// written and kept, as the show keeps what it made: a frame written again costs only
// its write.
//
// Usage: show_floor REPLAY, run in the directory of the picture files. REPLAY holds
// records of a 32-bit little-endian length and that many bytes: the wall first, then
// the order of the blink frames (32-bit little-endian numbers, from 0, of the records
// after it), which repeats, then each distinct blink frame once.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/numeric.h"

namespace {

constexpr long blink_wait_ns = 300'000'000;
constexpr std::array<const char*, 4> picture_names{
    "tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"};

bool read_picture(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<std::uint8_t, 16'015> bytes{};
  const ssize_t count = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  return count > 0;
}

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

struct Record {
  off_t offset = 0;
  std::size_t length = 0;
};

// Where each record lies in the replay file.
std::vector<Record> index_replay(int fd) {
  std::vector<Record> records;
  off_t at = 0;
  std::array<std::uint8_t, 4> head{};
  while (::pread(fd, head.data(), head.size(), at) == static_cast<ssize_t>(head.size())) {
    const std::size_t length =
        head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::size_t>(head[3]) << 24);
    records.push_back(Record{at + 4, length});
    at += static_cast<off_t>(4 + length);
  }
  return records;
}

void write_record(int fd, const Record& record, std::string& buffer) {
  buffer.resize(record.length);
  if (::pread(fd, buffer.data(), record.length, record.offset) ==
      static_cast<ssize_t>(record.length)) {
    write_all(buffer);
  }
}

// The blink frames in the order written, each distinct one read once, when first written.
class BlinkFrames {
 public:
  BlinkFrames(int fd, const std::vector<Record>& records) : fd_(fd), records_(records) {
    std::string order;
    if (records.size() > 1) read_into(records[1], order);
    for (std::size_t at = 0; at + 4 <= order.size(); at += 4) {
      const auto byte = [&](std::size_t k) {
        return static_cast<std::size_t>(static_cast<unsigned char>(order[at + k]));
      };
      const std::size_t number = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
      if (number + 2 < records.size()) order_.push_back(number);
    }
    kept_.resize(records.size() > 2 ? records.size() - 2 : 0);
  }
  [[nodiscard]] bool empty() const { return order_.empty(); }
  void write(std::size_t frame) {
    const std::size_t number = order_[frame % order_.size()];
    std::optional<std::string>& kept = kept_[number];
    if (!kept) {
      kept.emplace();
      read_into(records_[number + 2], *kept);
    }
    write_all(*kept);
  }

 private:
  void read_into(const Record& record, std::string& bytes) const {
    bytes.resize(record.length);
    if (::pread(fd_, bytes.data(), record.length, record.offset) !=
        static_cast<ssize_t>(record.length))
      bytes.clear();
  }
  int fd_;
  const std::vector<Record>& records_;
  std::vector<std::size_t> order_;
  std::vector<std::optional<std::string>> kept_;
};

timespec later(timespec time, long ns) {
  time.tv_nsec += ns;
  while (time.tv_nsec >= 1'000'000'000) {
    time.tv_nsec -= 1'000'000'000;
    ++time.tv_sec;
  }
  return time;
}

// Waits until the deadline; true when a byte arrived first.
bool key_before(timespec deadline) {
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left_ns =
        (deadline.tv_sec - now.tv_sec) * 1'000'000'000LL + (deadline.tv_nsec - now.tv_nsec);
    if (left_ns <= 0) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, static_cast<int>((left_ns + 999'999) / 1'000'000));
    if (ready > 0) return true;
  }
}

// The quarter (0 to 3) and the repeat count (1 to 3) of the next blink, as the show
// draws them.
std::pair<std::size_t, int> next_blink() {
  const double quarter = static_cast<double>(tival::services::random_number()) * 4.0;
  const double repeats = static_cast<double>(tival::services::random_number()) * 3.0;
  return {static_cast<std::size_t>(quarter), static_cast<int>(repeats) + 1};
}

int show(int replay, const std::vector<Record>& records) {
  for (const char* name : picture_names) {
    if (!read_picture(name)) return 1;
  }
  std::string wall;
  write_record(replay, records[0], wall);
  wall = std::string();
  BlinkFrames frames(replay, records);
  if (frames.empty()) return 1;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  bool key = false;
  for (std::size_t frame = 0; !key;) {
    const auto [quarter, repeats] = next_blink();
    if (!read_picture(picture_names[quarter])) return 1;
    for (int change = 0; change < 2 * repeats; ++change, ++frame) {
      frames.write(frame);
      deadline = later(deadline, blink_wait_ns);
      // After a key the blink runs to its end, sleeping.
      if (!key) key = key_before(deadline);
      if (key) ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: show_floor REPLAY\n", stderr);
    return 2;
  }
  const int replay = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  const std::vector<Record> records = replay >= 0 ? index_replay(replay) : std::vector<Record>{};
  if (records.size() < 3) {
    std::fputs("show_floor: the replay needs a wall, an order and a blink frame\n", stderr);
    return 1;
  }
  // Keys as they are struck, as the show reads them.
  termios original{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &original) == 0;
  if (terminal) {
    termios raw = original;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  const int status = show(replay, records);
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &original);
  ::close(replay);
  return status;
}
