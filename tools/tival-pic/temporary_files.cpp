#include "temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "ending_signals.h"

namespace tival::pic {
namespace {

// The handler reads these only. A set of picture files has four at once and its journal
// one more.
constexpr std::size_t temporary_slots = 8;
std::array<std::array<char, PATH_MAX>, temporary_slots> pending_temporary{};
std::array<volatile std::sig_atomic_t, temporary_slots> temporary_exists{};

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
  std::size_t slot = 0;
  while (slot < temporary_slots && temporary_exists[slot] != 0) ++slot;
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
  temporary_exists[slot] = 1;
  return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(fd), slot, path));
}

TemporaryFile::TemporaryFile(UniqueFd fd, std::size_t slot, std::string path)
    : fd_(std::move(fd)), slot_(slot), path_(std::move(path)) {}

TemporaryFile::~TemporaryFile() {
  fd_.close();
  const HeldSignals held;
  if (!released_) ::unlink(path_.c_str());
  temporary_exists[slot_] = 0;
}

void TemporaryFile::release() {
  released_ = true;
  temporary_exists[slot_] = 0;
}

void remove_temporaries_for_signal() {
  for (std::size_t slot = temporary_slots; slot-- > 0;) {
    if (temporary_exists[slot] != 0) ::unlink(pending_temporary[slot].data());
  }
}

}  // namespace tival::pic
