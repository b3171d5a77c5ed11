#include "files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace tival::pic {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw FileFailure(path + ": " + what);
}

[[noreturn]] void fail_errno(const std::string& path, int error_number) {
  fail(path, std::strerror(error_number));
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

// The temporary file being written, for a signal that ends the program meanwhile: the
// handler may only read these two.
std::array<char, PATH_MAX> pending_temporary{};
volatile std::sig_atomic_t temporary_exists = 0;

constexpr std::array<int, 4> ending_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void remove_temporary_and_end(int signal_number) {
  if (temporary_exists != 0) ::unlink(pending_temporary.data());
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered when the handler returns: the program ends by it
}

// While it lives, a signal that would end the program removes the temporary file first,
// and a write past the file size limit fails with EFBIG instead of ending the program.
// Signals that are ignored (nohup, a background job) stay ignored.
class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
      ::sigaction(ending_signals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler == SIG_DFL) ::sigaction(ending_signals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &saved_file_size_);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() {
    ::sigaction(SIGXFSZ, &saved_file_size_, nullptr);
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
      ::sigaction(ending_signals[i], &saved_[i], nullptr);
    }
  }

 private:
  std::array<struct sigaction, ending_signals.size()> saved_{};
  struct sigaction saved_file_size_ {};
};

// Makes the temporary file from the pattern and names it for the signal handler. This
// thread holds the signals off meanwhile, so that the file never exists unnamed for it.
int make_temporary(const std::string& pattern) {
  if (pattern.size() >= pending_temporary.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sigset_t ending{};
  sigset_t before{};
  sigemptyset(&ending);
  for (const int signal_number : ending_signals) sigaddset(&ending, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  std::copy_n(pattern.c_str(), pattern.size() + 1, pending_temporary.begin());
  const int fd = ::mkostemp(pending_temporary.data(), O_CLOEXEC);
  const int error_number = errno;
  if (fd >= 0) temporary_exists = 1;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error_number;
  return fd;
}

// Closes the descriptor and removes the temporary file unless released.
class Temporary {
 public:
  Temporary(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
    temporary_exists = 0;
  }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  // Closes the descriptor; the errno of a failed close, else 0.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  // The file has been renamed to its target.
  void release() {
    released_ = true;
    temporary_exists = 0;
  }

 private:
  int fd_;
  std::string path_;
  bool released_ = false;
};

void write_all(const Temporary& file, const std::string& target,
               std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(file.fd(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail_errno(target, errno);
    if (count == 0) fail(target, "the disk takes no more bytes");
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
}

// Renames without replacing: fails with EEXIST when the target has appeared meanwhile.
int rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails the same way when to exists.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

LimitedRead read_regular_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail_errno(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error_number = errno;
    ::close(fd);
    fail_errno(path, error_number);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(path, kind_of(info.st_mode));
  }
  LimitedRead result;
  result.bytes.resize(max_bytes + 1);
  std::size_t done = 0;
  while (done < result.bytes.size()) {
    const ssize_t count = ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count < 0) {
      const int error_number = errno;
      ::close(fd);
      fail_errno(path, error_number);
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  ::close(fd);
  result.longer = done > max_bytes;
  result.bytes.resize(std::min(done, max_bytes));
  return result;
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace) {
  struct stat existing {};
  bool replacing = false;
  if (::stat(path.c_str(), &existing) == 0) {
    replacing = true;
    if (!S_ISREG(existing.st_mode)) fail(path, kind_of(existing.st_mode) + "; not written");
    if (!replace) fail(path, "exists already (use --force to replace it)");
  } else if (errno != ENOENT) {
    fail_errno(path, errno);
  }
  const std::filesystem::path target(path);
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // Before the temporary file exists and until it is gone, in this order.
  const SignalGuard guard;
  // The temporary name is the target's, hidden and made unique; cut so that a target
  // of the longest name a folder takes still has one.
  constexpr std::size_t most_name_bytes = 255 - std::string_view("..XXXXXX").size();
  const std::string name = target.filename().string().substr(0, most_name_bytes);
  const int fd = make_temporary((folder / ("." + name + ".XXXXXX")).string());
  if (fd < 0) {
    fail(path, "cannot write in the folder " + folder.string() + ": " + std::strerror(errno));
  }
  const std::string pattern(pending_temporary.data());
  Temporary temporary(fd, pattern);
  // mkostemp makes the file 0600; give it the permissions of the file it replaces, or
  // the mode a new file of this user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = replacing ? (existing.st_mode & 0777) : (0666 & ~mask);
  if (::fchmod(fd, mode) != 0) fail_errno(path, errno);
  write_all(temporary, path, bytes);
  if (::fsync(fd) != 0) fail_errno(path, errno);
  if (const int error_number = temporary.close(); error_number != 0) {
    fail_errno(path, error_number);
  }
  const int error_number = replace ? (::rename(pattern.c_str(), path.c_str()) == 0 ? 0 : errno)
                                   : rename_new(pattern, path);
  if (error_number == EEXIST) fail(path, "exists already (use --force to replace it)");
  if (error_number != 0) fail_errno(path, error_number);
  temporary.release();
  // The rename itself to the disk; a folder that cannot be synced is no failure.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
}

}  // namespace tival::pic
