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
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/quote.h"

namespace tival::pic {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw FileFailure(text::quoted_name(path) + ": " + what);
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

// The temporary files being written, for a signal that ends the program meanwhile: the
// handler may only read these. A set of picture files has four at once.
constexpr std::size_t temporary_slots = 8;
std::array<std::array<char, PATH_MAX>, temporary_slots> pending_temporary{};
std::array<volatile std::sig_atomic_t, temporary_slots> temporary_exists{};

constexpr std::array<int, 4> ending_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void remove_temporary_and_end(int signal_number) {
  for (std::size_t slot = 0; slot < temporary_slots; ++slot) {
    if (temporary_exists[slot] != 0) ::unlink(pending_temporary[slot].data());
  }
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
    // A reader that goes away makes a write fail with EPIPE, said in words.
    ::sigaction(SIGPIPE, &ignore, &saved_pipe_);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() {
    ::sigaction(SIGPIPE, &saved_pipe_, nullptr);
    ::sigaction(SIGXFSZ, &saved_file_size_, nullptr);
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
      ::sigaction(ending_signals[i], &saved_[i], nullptr);
    }
  }

 private:
  std::array<struct sigaction, ending_signals.size()> saved_{};
  struct sigaction saved_file_size_ {};
  struct sigaction saved_pipe_ {};
};

// Makes the temporary file from the pattern in a free slot and names it for the signal
// handler. This thread holds the signals off meanwhile, so that the file never exists
// unnamed for it. The slot, or -1 with errno set.
int make_temporary(const std::string& pattern, int& fd) {
  std::size_t slot = 0;
  while (slot < temporary_slots && temporary_exists[slot] != 0) ++slot;
  if (slot == temporary_slots || pattern.size() >= pending_temporary[0].size()) {
    errno = slot == temporary_slots ? EMFILE : ENAMETOOLONG;
    return -1;
  }
  sigset_t ending{};
  sigset_t before{};
  sigemptyset(&ending);
  for (const int signal_number : ending_signals) sigaddset(&ending, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  std::copy_n(pattern.c_str(), pattern.size() + 1, pending_temporary[slot].begin());
  fd = ::mkostemp(pending_temporary[slot].data(), O_CLOEXEC);
  const int error_number = errno;
  if (fd >= 0) temporary_exists[slot] = 1;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error_number;
  return fd >= 0 ? static_cast<int>(slot) : -1;
}

// A name that a signal ending the program removes while this lives (a file kept aside).
class PendingName {
 public:
  explicit PendingName(const std::string& path) {
    while (slot_ < temporary_slots && temporary_exists[slot_] != 0) ++slot_;
    if (slot_ == temporary_slots || path.size() >= pending_temporary[0].size()) {
      slot_ = temporary_slots;
      return;
    }
    std::copy_n(path.c_str(), path.size() + 1, pending_temporary[slot_].begin());
    temporary_exists[slot_] = 1;
  }
  PendingName(const PendingName&) = delete;
  PendingName& operator=(const PendingName&) = delete;
  ~PendingName() {
    if (slot_ < temporary_slots) temporary_exists[slot_] = 0;
  }

 private:
  std::size_t slot_ = 0;
};

// Closes the descriptor and removes the temporary file unless released.
class Temporary {
 public:
  Temporary(int fd, std::size_t slot)
      : fd_(fd), slot_(slot), path_(pending_temporary[slot].data()) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
    temporary_exists[slot_] = 0;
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
    temporary_exists[slot_] = 0;
  }

 private:
  int fd_;
  std::size_t slot_;
  std::string path_;
  bool released_ = false;
};

void write_all(int fd, const std::string& target, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EPIPE) fail(target, "the reader closed the pipe before the end");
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
  // Room for what the file says it holds and one byte more, to see it end; grown while
  // it holds more (a file that grows, or says nothing of its size), up to one byte past
  // the limit.
  const std::size_t limit = max_bytes + 1;
  const std::size_t said = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  result.bytes.resize(std::min(limit, std::max<std::size_t>(said, 4095) + 1));
  std::size_t done = 0;
  while (done < limit) {
    if (done == result.bytes.size()) {
      result.bytes.resize(std::min(limit, result.bytes.size() * 2));
    }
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

namespace {

// Where a write to a name lands once its symbolic links are followed.
struct Target {
  enum class Kind : std::uint8_t { NewFile, RegularFile, Stream };
  Kind kind = Kind::NewFile;
  std::string final_path;  // the file itself, for a new or regular file
  mode_t mode = 0;         // of an existing regular file
};

// The name a symbolic link points to, read against the link's own folder.
std::string link_target(const std::string& link, const std::string& shown) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t count = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (count < 0) fail_errno(shown, errno);
  const std::filesystem::path to(std::string(buffer.data(), static_cast<std::size_t>(count)));
  return to.is_absolute() ? to.string() : (std::filesystem::path(link).parent_path() / to).string();
}

// The end of the chain of links from path: the last name, which is not a link.
std::string follow_links(const std::string& path) {
  constexpr int most_links = 40;  // as the kernel follows
  std::string current = path;
  for (int hops = 0; hops <= most_links; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;
      fail_errno(path, errno);
    }
    if (!S_ISLNK(info.st_mode)) return current;
    current = link_target(current, path);
  }
  fail(path, "is a loop of symbolic links; not written");
}

Target resolve_target(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ELOOP) fail(path, "is a loop of symbolic links; not written");
    if (errno != ENOENT) fail_errno(path, errno);
    // Nothing there, or a link to a name that does not exist yet: that name is made.
    return {Target::Kind::NewFile, follow_links(path), 0};
  }
  if (S_ISDIR(info.st_mode)) fail(path, "is a directory; not written");
  if (S_ISBLK(info.st_mode)) fail(path, "is a disk device; not written");
  if (!S_ISREG(info.st_mode)) return {Target::Kind::Stream, path, 0};
  // A regular file, perhaps through links: replaced where it is, the links kept. A link
  // the chain cannot name (a descriptor of a deleted file) is written into.
  const std::string final_path = follow_links(path);
  struct stat end {};
  if (::lstat(final_path.c_str(), &end) != 0 || end.st_dev != info.st_dev ||
      end.st_ino != info.st_ino) {
    return {Target::Kind::Stream, path, 0};
  }
  return {Target::Kind::RegularFile, final_path, info.st_mode};
}

// Writes straight into what is not a regular file (a device, a pipe, a terminal's
// standard output redirected), every write checked.
void write_stream(int fd, const std::string& shown, std::span<const std::uint8_t> bytes) {
  if (::isatty(fd) != 0) fail(shown, "is a terminal; not written (give a file instead)");
  const SignalGuard guard;
  write_all(fd, shown, bytes);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
    fail_errno(shown, errno);
  }
}

void write_into(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Non-blocking, so that a pipe nobody reads does not hold the open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO) fail(path, "is a pipe or socket that nobody reads; not written");
  if (fd < 0) fail_errno(path, errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  try {
    write_stream(fd, path, bytes);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail_errno(path, errno);
}

// A complete temporary file beside the target, ready to be renamed over it.
class Prepared {
 public:
  Prepared(const std::string& path, const Target& target, std::span<const std::uint8_t> bytes)
      : path_(path), target_(target) {
    const std::filesystem::path final_path(target.final_path);
    folder_ = final_path.has_parent_path() ? final_path.parent_path() : std::filesystem::path(".");
    // The temporary name is the target's, hidden and made unique; cut so that a target
    // of the longest name a folder takes still has one.
    constexpr std::size_t most_name_bytes = 255 - std::string_view("..XXXXXX").size();
    const std::string name = final_path.filename().string().substr(0, most_name_bytes);
    int fd = -1;
    const int slot = make_temporary((folder_ / ("." + name + ".XXXXXX")).string(), fd);
    if (slot < 0) {
      fail(path,
           "cannot write in the folder " + text::quoted_name(folder_.string()) + ": " +
               std::strerror(errno));
    }
    temporary_.emplace(fd, static_cast<std::size_t>(slot));
    // mkostemp makes the file 0600; give it the permissions of the file it replaces, or
    // the mode a new file of this user gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool replacing = target.kind == Target::Kind::RegularFile;
    if (::fchmod(fd, replacing ? (target.mode & 0777) : (0666 & ~mask)) != 0) {
      fail_errno(path, errno);
    }
    write_all(fd, path, bytes);
    if (::fsync(fd) != 0) fail_errno(path, errno);
    if (const int error_number = temporary_->close(); error_number != 0) {
      fail_errno(path, error_number);
    }
  }

  // Renames the file over its target; the errno of a failure, else 0.
  int commit(bool replace) {
    const std::string& from = temporary_->path();
    const std::string& to = target_.final_path;
    const int error_number =
        replace ? (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno) : rename_new(from, to);
    if (error_number == 0) temporary_->release();
    return error_number;
  }

  // The rename itself to the disk; a folder that cannot be synced is no failure.
  void sync_folder() const {
    const int folder_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
      ::fsync(folder_fd);
      ::close(folder_fd);
    }
  }

  void fail_commit(int error_number) const {
    if (error_number == EEXIST) fail(path_, "exists already (use --force to replace it)");
    fail_errno(path_, error_number);
  }

 private:
  std::string path_;
  Target target_;
  std::filesystem::path folder_;
  std::optional<Temporary> temporary_;
};

Target checked_target(const std::string& path, bool replace) {
  Target target = resolve_target(path);
  if (target.kind == Target::Kind::RegularFile && !replace) {
    fail(path, "exists already (use --force to replace it)");
  }
  return target;
}

}  // namespace

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace) {
  if (path == standard_output_name) {
    write_stream(STDOUT_FILENO, "standard output", bytes);
    return;
  }
  const Target target = checked_target(path, replace);
  if (target.kind == Target::Kind::Stream) {
    write_into(path, bytes);
    return;
  }
  // Before the temporary file exists and until it is gone, in this order.
  const SignalGuard guard;
  Prepared prepared(path, target, bytes);
  if (const int error_number = prepared.commit(replace); error_number != 0) {
    prepared.fail_commit(error_number);
  }
  prepared.sync_folder();
}

void write_files_atomically(const std::vector<FileToWrite>& files, bool replace) {
  std::vector<Target> targets;
  for (const FileToWrite& file : files) {
    targets.push_back(checked_target(file.path, replace));
    if (targets.back().kind == Target::Kind::Stream) {
      fail(file.path, "is not a regular file; not written");
    }
  }
  const SignalGuard guard;
  // Every file complete beside its target first: a full disk stops the set here, before
  // any target has changed.
  std::vector<std::unique_ptr<Prepared>> prepared;
  for (std::size_t i = 0; i < files.size(); ++i) {
    prepared.push_back(std::make_unique<Prepared>(files[i].path, targets[i], files[i].bytes));
  }
  // Then the renames, the earlier files kept aside until the last rename is done, so
  // that a failed rename can put them back.
  std::vector<std::string> kept(files.size());
  std::vector<std::unique_ptr<PendingName>> kept_names;
  const auto undo = [&](std::size_t done) {
    for (std::size_t i = 0; i < done; ++i) {
      if (!kept[i].empty()) {
        ::rename(kept[i].c_str(), targets[i].final_path.c_str());
      } else {
        ::unlink(targets[i].final_path.c_str());
      }
    }
    for (std::size_t i = done; i < files.size(); ++i) {
      if (!kept[i].empty()) ::unlink(kept[i].c_str());
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (targets[i].kind != Target::Kind::RegularFile) continue;
    const std::filesystem::path final_path(targets[i].final_path);
    kept[i] = (final_path.parent_path() /
               ("." + final_path.filename().string() + ".kept-" + std::to_string(::getpid())))
                  .string();
    kept_names.push_back(std::make_unique<PendingName>(kept[i]));
    if (::link(targets[i].final_path.c_str(), kept[i].c_str()) != 0) {
      const int error_number = errno;
      kept[i].clear();
      undo(0);
      fail(files[i].path,
           std::string("cannot keep the file aside: ") + std::strerror(error_number));
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const int error_number = prepared[i]->commit(replace); error_number != 0) {
      undo(i);
      prepared[i]->fail_commit(error_number);
    }
  }
  for (const std::string& path : kept) {
    if (!path.empty()) ::unlink(path.c_str());
  }
  for (const auto& file : prepared) file->sync_folder();
}

}  // namespace tival::pic
