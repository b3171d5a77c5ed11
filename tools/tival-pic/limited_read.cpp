#include "limited_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file_failure.h"
#include "unique_fd.h"

namespace tival::pic {
namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

}  // namespace

LimitedRead read_regular_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) fail_file_errno(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) fail_file_errno(path, errno);
  if (!S_ISREG(info.st_mode)) fail_file(path, kind_of(info.st_mode));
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
    const ssize_t count = ::read(fd.get(), result.bytes.data() + done, result.bytes.size() - done);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count < 0) fail_file_errno(path, errno);
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  result.longer = done > max_bytes;
  result.bytes.resize(std::min(done, max_bytes));
  return result;
}

}  // namespace tival::pic
