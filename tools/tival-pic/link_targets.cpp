#include "link_targets.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "file_failure.h"

namespace tival::pic {
namespace {

// The name a symbolic link points to, read against the link's own folder.
std::string link_target(const std::string& link, const std::string& shown) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t count = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (count < 0) fail_file_errno(shown, errno);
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
      fail_file_errno(path, errno);
    }
    if (!S_ISLNK(info.st_mode)) return current;
    current = link_target(current, path);
  }
  fail_file(path, "is a loop of symbolic links; not written");
}

}  // namespace

Target resolve_target(const std::string& path) {
  // Another program may replace the file between the looks below (a rename over it):
  // the looks are taken again until they agree.
  constexpr int most_looks = 8;
  for (int look = 0; look < most_looks; ++look) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ELOOP) fail_file(path, "is a loop of symbolic links; not written");
      if (errno != ENOENT) fail_file_errno(path, errno);
      // Nothing there, or a link to a name that does not exist yet: that name is made.
      const std::string final_path = follow_links(path);
      struct stat end {};
      if (::lstat(final_path.c_str(), &end) == 0) continue;  // made meanwhile
      return {Target::Kind::NewFile, final_path, 0, 0, 0};
    }
    if (S_ISDIR(info.st_mode)) fail_file(path, "is a directory; not written");
    if (S_ISBLK(info.st_mode)) fail_file(path, "is a disk device; not written");
    if (!S_ISREG(info.st_mode)) return {Target::Kind::Stream, path, 0, 0, 0};
    // A regular file, perhaps through links: replaced where it is, the links kept.
    const std::string final_path = follow_links(path);
    struct stat end {};
    const bool named = ::lstat(final_path.c_str(), &end) == 0;
    if (named && end.st_dev == info.st_dev && end.st_ino == info.st_ino) {
      return {Target::Kind::RegularFile, final_path, info.st_mode, info.st_dev, info.st_ino};
    }
    if (!named && ::stat(path.c_str(), &info) != 0) continue;  // removed meanwhile
    // A link the chain cannot name (a descriptor of a deleted file) is written into.
    if (!named || !S_ISREG(end.st_mode)) return {Target::Kind::Stream, path, 0, 0, 0};
    // Else the file was replaced between the looks: look again.
  }
  fail_file(path,
            "was replaced again and again while it was looked at (another program "
            "writes it); not written");
}

}  // namespace tival::pic
