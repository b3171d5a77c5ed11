#include "temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "ending_signals.h"

namespace tival::pic {
namespace {

// The handler reads these only. A set of picture files has four at once and its journal
// one more.
constexpr std::size_t temporary_slots = 8;
std::array<std::array<char, PATH_MAX>, temporary_slots> pending_temporary{};
// Per slot: free, taken by a file with no name yet, or naming a file that exists.
constexpr std::sig_atomic_t slot_free = 0;
constexpr std::sig_atomic_t slot_unnamed = 1;
constexpr std::sig_atomic_t slot_named = 2;
std::array<volatile std::sig_atomic_t, temporary_slots> temporary_exists{};

// A free slot, or temporary_slots when none is.
std::size_t free_slot() {
  std::size_t slot = 0;
  while (slot < temporary_slots && temporary_exists[slot] != slot_free) ++slot;
  return slot;
}

// The pattern with its trailing XXXXXX replaced by letters and digits drawn at random.
std::string filled_pattern(const std::string& pattern) {
  constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::size_t placeholder = 6;
  std::string name = pattern;
  std::array<unsigned char, placeholder> drawn{};
  if (::getrandom(drawn.data(), drawn.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(drawn.size())) {
    // Any letters do: a name taken already is drawn again.
    static unsigned counter = 0;
    for (unsigned char& byte : drawn) byte = static_cast<unsigned char>(::getpid() + counter++);
  }
  for (std::size_t i = 0; i < placeholder && i < name.size(); ++i) {
    name[name.size() - placeholder + i] = letters[drawn[i] % letters.size()];
  }
  return name;
}

}  // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::make(const std::string& pattern, int& error_number) {
  return made(pattern, false, error_number);
}

std::unique_ptr<TemporaryFile> TemporaryFile::make_named(const std::string& path,
                                                         int& error_number) {
  return made(path, true, error_number);
}

std::unique_ptr<TemporaryFile> TemporaryFile::made(const std::string& name, bool named,
                                                   int& error_number) {
  const HeldSignals held;
  const std::size_t slot = free_slot();
  if (slot == temporary_slots) {
    error_number = EMFILE;
    return nullptr;
  }
  if (name.size() >= pending_temporary[slot].size()) {
    error_number = ENAMETOOLONG;
    return nullptr;
  }
  std::copy_n(name.c_str(), name.size() + 1, pending_temporary[slot].begin());
  char* const path = pending_temporary[slot].data();
  UniqueFd fd(named ? ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                    : ::mkostemp(path, O_CLOEXEC));
  if (!fd.valid()) {
    error_number = errno;
    return nullptr;
  }
  temporary_exists[slot] = slot_named;
  return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(fd), slot, path));
}

std::unique_ptr<TemporaryFile> TemporaryFile::make_unnamed(const std::string& folder,
                                                           const std::string& pattern,
                                                           int& error_number) {
  // The name is given later through the descriptor's link in /proc.
  if (::access("/proc/self/fd", X_OK) != 0) {
    error_number = errno;
    return nullptr;
  }
  if (pattern.size() >= PATH_MAX) {
    error_number = ENAMETOOLONG;
    return nullptr;
  }
  const HeldSignals held;
  const std::size_t slot = free_slot();
  if (slot == temporary_slots) {
    error_number = EMFILE;
    return nullptr;
  }
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    error_number = errno;
    return nullptr;
  }
  temporary_exists[slot] = slot_unnamed;
  return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(fd), slot, {}, pattern));
}

int TemporaryFile::give_name() {
  if (named()) return 0;
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_.get());
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const std::string name = filled_pattern(pattern_);
    const HeldSignals held;
    std::copy_n(name.c_str(), name.size() + 1, pending_temporary[slot_].begin());
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_exists[slot_] = slot_named;
      path_ = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

TemporaryFile::TemporaryFile(UniqueFd fd, std::size_t slot, std::string path, std::string pattern)
    : fd_(std::move(fd)), slot_(slot), path_(std::move(path)), pattern_(std::move(pattern)) {}

TemporaryFile::~TemporaryFile() {
  fd_.close();
  const HeldSignals held;
  if (!released_ && named()) ::unlink(path_.c_str());
  temporary_exists[slot_] = slot_free;
}

void TemporaryFile::release() {
  released_ = true;
  temporary_exists[slot_] = slot_free;
}

void remove_temporaries_for_signal() {
  for (std::size_t slot = temporary_slots; slot-- > 0;) {
    if (temporary_exists[slot] == slot_named) ::unlink(pending_temporary[slot].data());
  }
}

}  // namespace tival::pic
