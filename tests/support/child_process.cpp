#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

extern char** environ;

namespace tival::testing {
namespace {

using Clock = std::chrono::steady_clock;

int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The child and whatever it started in its process group.
void kill_group(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
}

// Reaps the child by the deadline (or kills it then); its usage too.
std::optional<int> reap(pid_t child, Clock::time_point deadline, rusage* usage) {
  for (;;) {
    int status = 0;
    const pid_t done = ::wait4(child, &status, WNOHANG, usage);
    if (done == child) return status;
    if (done < 0) return std::nullopt;
    if (Clock::now() >= deadline) break;
    ::poll(nullptr, 0, 1);  // the next look at the child, a millisecond on
  }
  kill_group(child);
  int status = 0;
  ::wait4(child, &status, 0, usage);
  return std::nullopt;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

}  // namespace

int exit_status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) throw std::invalid_argument("run_child: no program");
  const Clock::time_point deadline = Clock::now() + options.deadline;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, out[1], 1);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, out[1], 2);
  const std::string folder = options.folder.string();
  if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(&setup.actions_, folder.c_str());
  ::posix_spawnattr_setpgroup(&setup.attributes_, 0);
  ::posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETPGROUP);
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t child = -1;
  const int failed = ::posix_spawn(
      &child, pointers[0], &setup.actions_, &setup.attributes_, pointers.data(), environ);
  ::close(out[1]);
  ChildRun run;
  if (failed != 0) {
    ::close(out[0]);
    return run;
  }
  char buffer[4096];
  for (;;) {
    pollfd readable{out[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, left_ms(deadline));
    if (ready == 0) {
      kill_group(child);
      run.killed = true;
      break;
    }
    if (ready < 0) continue;
    const ssize_t count = ::read(out[0], buffer, sizeof buffer);
    if (count <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(out[0]);
  const std::optional<int> status = reap(child, deadline, &run.usage);
  run.killed = run.killed || !status;
  if (status && !run.killed) {
    run.status = exit_status_of(*status);
    run.signal = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
  } else {
    run.signal = SIGKILL;
  }
  return run;
}

ChildRun run_shell(const std::string& command, const ChildOptions& options) {
  return run_child({"/bin/sh", "-c", command}, options);
}

std::optional<int> wait_or_kill(pid_t child, std::chrono::milliseconds deadline) {
  return reap(child, Clock::now() + deadline, nullptr);
}

bool wait_until_stopped(pid_t child, std::chrono::milliseconds deadline, int* status) {
  const Clock::time_point until = Clock::now() + deadline;
  for (;;) {
    int seen = 0;
    const pid_t done = ::waitpid(child, &seen, WNOHANG | WUNTRACED);
    if (done == child) {
      if (status != nullptr) *status = seen;
      return WIFSTOPPED(seen);
    }
    if (done < 0 || Clock::now() >= until) return false;
    ::poll(nullptr, 0, 1);
  }
}

}  // namespace tival::testing
