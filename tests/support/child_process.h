// Child processes for the tests, every wait with a deadline: a child still running when
// its deadline comes is killed, with everything it started, and the test is told so, so
// a fault that hangs a child fails the test instead of hanging the run.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tival::testing {

// How long a test waits for a child that should end by itself: far longer than any run
// takes on a loaded machine, short of the test's own time limit.
inline constexpr std::chrono::milliseconds child_deadline{60'000};

struct ChildRun {
  int status = -1;      // the exit status, or 128 + the signal that ended it
  int signal = 0;       // the signal that ended it, or 0 when it exited
  std::string output;   // its standard output and standard error, in the order written
  bool killed = false;  // still running at the deadline, so killed
  rusage usage{};       // what it used (ru_maxrss: its peak resident memory in KB)
};

struct ChildOptions {
  std::filesystem::path folder;  // where it runs; empty: here
  std::chrono::milliseconds deadline = child_deadline;
};

// Runs the program (argv[0], a path) with the arguments, its standard input the null
// device, in a process group of its own.
ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});
// Runs a command line through /bin/sh -c, as run_child does.
ChildRun run_shell(const std::string& command, const ChildOptions& options = {});

// Waits for the child to end, at most until the deadline; the wait status, or nullopt
// when it was still running, and was then killed (SIGKILL) and reaped.
std::optional<int> wait_or_kill(pid_t child, std::chrono::milliseconds deadline = child_deadline);
// Waits for the child to stop (a stop signal taken), at most until the deadline; false
// when it did not stop in time or ended instead (the wait status is then in *status).
bool wait_until_stopped(pid_t child, std::chrono::milliseconds deadline, int* status);

// The exit status of a wait status: the exit code, or 128 + the signal.
int exit_status_of(int wait_status);

}  // namespace tival::testing
