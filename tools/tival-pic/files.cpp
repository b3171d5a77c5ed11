#include "files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

// Closes the descriptor and removes the temporary file unless released.
class Temporary {
 public:
  Temporary(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
  }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  // Closes the descriptor; the errno of a failed close, else 0.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  void release() { released_ = true; }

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
  if (::stat(path.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) fail(path, kind_of(existing.st_mode) + "; not written");
    if (!replace) fail(path, "exists already (use --force to replace it)");
  } else if (errno != ENOENT) {
    fail_errno(path, errno);
  }
  const std::filesystem::path target(path);
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    fail(path, "cannot write in the folder " + folder.string() + ": " + std::strerror(errno));
  }
  Temporary temporary(fd, pattern);
  // mkostemp makes the file 0600; give it the mode a new file of this user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) fail_errno(path, errno);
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
