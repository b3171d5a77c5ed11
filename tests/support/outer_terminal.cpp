#include "support/outer_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "support/child_process.h"

namespace tival::testing {
namespace {

// A reply the program reads as the terminal's; one the pseudo-terminal does not take
// is a reply lost, which the test then sees.
void reply(int fd, const std::string& bytes) {
  if (::write(fd, bytes.data(), bytes.size()) < 0) return;
}

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

OuterTerminal::OuterTerminal(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment, int rows, int columns,
                             int cell_width_px, int cell_height_px, OuterAnswers answers)
    : answers_(answers) {
  winsize size{static_cast<unsigned short>(rows),
               static_cast<unsigned short>(columns),
               static_cast<unsigned short>(columns * cell_width_px),
               static_cast<unsigned short>(rows * cell_height_px)};
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  auto args = c_strings(argv);
  auto env = c_strings(environment);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (slave > 2) ::close(slave);
    ::close(master_);
    ::execvpe(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(slave);
  reader_ = std::thread([this] { read_all(); });
}

OuterTerminal::~OuterTerminal() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void OuterTerminal::read_all() {
  read_until_hang_up();
  reader_done_ = true;
}

void OuterTerminal::read_until_hang_up() {
  while (!stop_) {
    pollfd waiting{master_, POLLIN, 0};
    if (::poll(&waiting, 1, 10) <= 0) continue;
    char buffer[65536];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      // The program has ended (or closed the terminal): nothing more comes.
      if ((waiting.revents & POLLHUP) != 0 || count == 0) return;
      continue;
    }
    const std::lock_guard lock(mutex_);
    output_.append(buffer, static_cast<std::size_t>(count));
    answer();
  }
}

std::string OuterTerminal::output() const {
  const std::lock_guard lock(mutex_);
  return output_;
}

void OuterTerminal::answer() {
  // Each question once, in order; one cut by the end of a read is found on the next.
  for (;;) {
    const std::size_t attributes = output_.find("\x1b[c", answered_up_to_);
    const std::size_t kitty = output_.find("\x1b_G", answered_up_to_);
    const std::size_t mode = output_.find("\x1b[?2026$p", answered_up_to_);
    const std::size_t first = std::min({attributes, kitty, mode});
    if (first == std::string::npos) break;
    if (first == attributes) {
      reply(master_, "\x1b[?62;22c");
      answered_up_to_ = attributes + 3;
      continue;
    }
    if (first == mode) {
      if (answers_.mode_reports) reply(master_, "\x1b[?2026;2$y");
      answered_up_to_ = mode + 9;
      continue;
    }
    const std::size_t end = output_.find("\x1b\\", kitty);
    if (end == std::string::npos) break;
    const std::string command = output_.substr(kitty, end - kitty);
    const bool query = command.find("a=q") != std::string::npos;
    const bool placeholders = command.find("U=1") != std::string::npos;
    if (query && answers_.kitty_graphics && (!placeholders || answers_.unicode_placeholders)) {
      const std::size_t id_at = command.find("i=");
      const std::string id =
          command.substr(id_at + 2, command.find_first_of(",;", id_at) - id_at - 2);
      reply(master_, "\x1b_Gi=" + id + ";OK\x1b\\");
    }
    answered_up_to_ = end + 2;
  }
}

bool OuterTerminal::wait_until(const std::function<bool()>& pred,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

bool OuterTerminal::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_ && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // What it wrote last is read before the end: the reader stops once nothing holds the
  // terminal open any more.
  while (exited_ && !reader_done_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exited_;
}

std::vector<KittyCommand> OuterTerminal::commands() const {
  KittyCells cells(1, 1);
  cells.feed(output());
  return cells.commands();
}

KittyCells OuterTerminal::kept(std::size_t up_to) const {
  KittyCells cells(1, 1);
  cells.feed(std::string_view(output()).substr(0, up_to));
  return cells;
}

std::string output_of(const std::vector<std::string>& argv) {
  std::vector<std::string> command{"/usr/bin/env"};
  command.insert(command.end(), argv.begin(), argv.end());
  ChildOptions options;
  options.deadline = std::chrono::milliseconds(10'000);
  const ChildRun run = run_child(command, options);
  return run.status == 0 ? run.output : std::string();
}

}  // namespace tival::testing
