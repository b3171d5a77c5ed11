#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/name_parts.h"

namespace tival::platform::posix {
namespace {

// A folder, a device or a pipe under the file's name is refused before any open:
// IsAFolder or AccessRefused (75).
// errno of open() and what the loader reports for it:
//   ENOENT        file part: FileNotFound (53)   directory part: PathNotFound (76)
//   ENOTDIR       PathNotFound (76): a part before the last is no directory
//   EACCES, EPERM AccessRefused (75)
//   EISDIR        IsAFolder (75): the name is a directory, as the type check finds first
//   ELOOP         PathNotFound (76) on a directory part, else FileNotFound (53)
//   EAGAIN, EWOULDBLOCK, ETXTBSY
//                 SharingViolation (70): another program holds a lock or lease
//   EMFILE, ENFILE
//                 NoFreeHandle: reported as FileNotFound (53)
//   ENOMEM        OutOfMemory (7)
//   ENOMEDIUM     DriveNotReady (71)
//   EMEDIUMTYPE   UnreadableMedium (72)
//   ENXIO, ENODEV NoSuchDrive (68)
//   EIO           DeviceFailure (57)
//   anything else FileNotFound (53)
// read() and close(): EIO DeviceFailure (57), ENOMEDIUM DriveNotReady (71),
// EMEDIUMTYPE UnreadableMedium (72), ENXIO and ENODEV NoSuchDrive (68), everything
// else ReadFailed (54).

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override { close(); }

  std::variant<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return cause_for_io_errno(errno);
    }
  }

  std::optional<FileError> close() override {
    if (fd_ < 0) return std::nullopt;
    const int result = ::close(fd_);  // never retried: the descriptor is gone either way
    fd_ = -1;
    if (result == 0 || errno == EINTR) return std::nullopt;
    return cause_for_io_errno(errno);
  }

 private:
  int fd_;
};

// Closes a directory descriptor when the lookup leaves it.
class DirectoryFd {
 public:
  explicit DirectoryFd(int fd) : fd_(fd) {}
  DirectoryFd(const DirectoryFd&) = delete;
  DirectoryFd& operator=(const DirectoryFd&) = delete;
  ~DirectoryFd() {
    if (fd_ >= 0 && fd_ != AT_FDCWD) ::close(fd_);
  }
  void reset(int fd) {
    if (fd_ >= 0 && fd_ != AT_FDCWD) ::close(fd_);
    fd_ = fd;
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

int open_flags(bool directory) {
  return O_RDONLY | O_CLOEXEC | O_NOCTTY | (directory ? O_DIRECTORY : O_NONBLOCK);
}

int open_retrying(int directory_fd, const std::string& name, int flags) {
  int fd = -1;
  do {
    fd = ::openat(directory_fd, name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileError cause_for_open_errno(int error_number, bool on_directory_part) {
  switch (error_number) {
    case ENOENT:
    case ELOOP: return on_directory_part ? FileError::PathNotFound : FileError::FileNotFound;
    case ENOTDIR: return FileError::PathNotFound;
    case EACCES:
    case EPERM: return FileError::AccessRefused;
    case EISDIR: return FileError::IsAFolder;
    case EAGAIN:
    case ETXTBSY: return FileError::SharingViolation;
    case EMFILE:
    case ENFILE: return FileError::NoFreeHandle;
    case ENOMEM: return FileError::OutOfMemory;
    case ENOMEDIUM: return FileError::DriveNotReady;
    case EMEDIUMTYPE: return FileError::UnreadableMedium;
    case ENXIO:
    case ENODEV: return FileError::NoSuchDrive;
    case EIO: return FileError::DeviceFailure;
    default: return FileError::FileNotFound;
  }
}

FileError cause_for_io_errno(int error_number) {
  switch (error_number) {
    case EIO: return FileError::DeviceFailure;
    case ENOMEDIUM: return FileError::DriveNotReady;
    case EMEDIUMTYPE: return FileError::UnreadableMedium;
    case ENXIO:
    case ENODEV: return FileError::NoSuchDrive;
    default: return FileError::ReadFailed;
  }
}

std::optional<std::string> find_entry(int directory_fd, std::string_view part) {
  const std::string exact(part);
  struct stat info {};
  if (::fstatat(directory_fd, exact.c_str(), &info, 0) == 0) return exact;

  const int scan_fd = ::openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return std::nullopt;
  DIR* directory = ::fdopendir(scan_fd);
  if (directory == nullptr) {
    ::close(scan_fd);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (same_letters(name, part) && (!best || name < *best)) best = std::string(name);
  }
  ::closedir(directory);
  return best;
}

std::variant<std::unique_ptr<File>, FileError> PosixFileSystem::open_read(std::string_view path) {
  const std::vector<std::string_view> parts = name_parts(path);
  if (parts.empty()) return FileError::AccessRefused;  // the current directory itself
  DirectoryFd directory(AT_FDCWD);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = find_entry(directory.get(), parts[i]).value_or(std::string(parts[i]));
    const int fd = open_retrying(directory.get(), name, open_flags(true));
    if (fd < 0) return cause_for_open_errno(errno, true);
    directory.reset(fd);
  }
  const std::string name =
      find_entry(directory.get(), parts.back()).value_or(std::string(parts.back()));
  // The type first: a device, a pipe or a directory is never opened, since opening some
  // devices has effects of its own.
  struct stat checked {};
  if (::fstatat(directory.get(), name.c_str(), &checked, 0) != 0) {
    return cause_for_open_errno(errno, false);
  }
  if (S_ISDIR(checked.st_mode)) return FileError::IsAFolder;
  if (!S_ISREG(checked.st_mode)) return FileError::AccessRefused;
  const int fd = open_retrying(directory.get(), name, open_flags(false));
  if (fd < 0) return cause_for_open_errno(errno, false);
  // The name may have been pointed elsewhere between the check and the open.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != checked.st_dev ||
      opened.st_ino != checked.st_ino) {
    ::close(fd);
    return FileError::AccessRefused;
  }
  // Back to blocking reads, so one read request brings the whole payload.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<PosixFile>(fd);
}

}  // namespace tival::platform::posix
