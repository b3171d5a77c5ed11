/*
 * Carries out the file operations with direct system calls and reports each outcome as 0 or an
 * errno value. The single object behind them is made at first use and keeps no state between
 * calls.
 */
#include "file_operations.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "unique_fd.h"

namespace tival::pic {
namespace {

int result_of(int call) { return call == 0 ? 0 : errno; }

class SystemFileOperations final : public FileOperations {
 public:
  int rename(const std::string& from, const std::string& to) override {
    return result_of(::rename(from.c_str(), to.c_str()));
  }

  int rename_new(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return 0;
    }
    // Only these two errors lead on to the hard link; any other, such as EEXIST, is the result.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails the same way when to exists.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }

  int link(const std::string& from, const std::string& to) override {
    return result_of(::link(from.c_str(), to.c_str()));
  }

  int unlink(const std::string& path) override { return result_of(::unlink(path.c_str())); }

  int sync_folder(const std::string& folder) override {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    // The result, errno included, is taken before the descriptor's owner goes out of scope.
    return result_of(::fsync(fd.get()));
  }
};

}  // namespace

FileOperations& system_file_operations() {
  static SystemFileOperations operations;
  return operations;
}

}  // namespace tival::pic
