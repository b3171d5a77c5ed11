#include "atomic_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "ending_signals.h"
#include "file_failure.h"
#include "link_targets.h"
#include "set_journal.h"
#include "temporary_files.h"
#include "text/quote.h"
#include "unique_fd.h"

namespace tival::pic {
namespace {

// While it lives, a signal that would end the program removes the temporary files first
// (EndingSignals), a write past the file size limit fails with EFBIG instead of ending
// the program, and a write to a pipe whose reader left fails with EPIPE.
class WriteSignals {
 public:
  WriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &saved_file_size_);
    ::sigaction(SIGPIPE, &ignore, &saved_pipe_);
  }
  WriteSignals(const WriteSignals&) = delete;
  WriteSignals& operator=(const WriteSignals&) = delete;
  ~WriteSignals() {
    ::sigaction(SIGPIPE, &saved_pipe_, nullptr);
    ::sigaction(SIGXFSZ, &saved_file_size_, nullptr);
  }

 private:
  EndingSignals ending_;
  struct sigaction saved_file_size_ {};
  struct sigaction saved_pipe_ {};
};

void write_all(int fd, const std::string& target, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EPIPE) fail_file(target, "the reader closed the pipe before the end");
    if (count < 0) fail_file_errno(target, errno);
    if (count == 0) fail_file(target, "the disk takes no more bytes");
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
}

// Writes straight into what is not a regular file (a device, a pipe, a terminal's
// standard output redirected), every write checked.
void write_stream(int fd, const std::string& shown, std::span<const std::uint8_t> bytes) {
  if (::isatty(fd) != 0) fail_file(shown, "is a terminal; not written (give a file instead)");
  const WriteSignals guard;
  write_all(fd, shown, bytes);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
    fail_file_errno(shown, errno);
  }
}

void write_into(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Non-blocking, so that a pipe nobody reads does not hold the open.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() && errno == ENXIO) {
    fail_file(path, "is a pipe or socket that nobody reads; not written");
  }
  if (!fd.valid()) fail_file_errno(path, errno);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  write_stream(fd.get(), path, bytes);
  if (const int closed = fd.close(); closed != 0) fail_file_errno(path, closed);
}

// A complete temporary file beside the target, ready to be renamed over it.
class Prepared {
 public:
  // The temporary file has the name given, or else the target's, hidden and made unique.
  Prepared(const std::string& path, const Target& target, std::span<const std::uint8_t> bytes,
           const std::string& temporary_name = {})
      : path_(path), target_(target) {
    const std::filesystem::path final_path(target.final_path);
    folder_ = final_path.has_parent_path() ? final_path.parent_path() : std::filesystem::path(".");
    // Cut so that a target of the longest name a folder takes still has one.
    constexpr std::size_t most_name_bytes = 255 - std::string_view("..XXXXXX").size();
    const std::string name = final_path.filename().string().substr(0, most_name_bytes);
    const std::string pattern = (folder_ / ("." + name + ".XXXXXX")).string();
    int error_number = 0;
    if (!temporary_name.empty()) {
      temporary_ = TemporaryFile::make_named(temporary_name, error_number);
    } else {
      // A file of its own is named only once it is whole; where the file system cannot
      // hold a file with no name, it is named from the start.
      temporary_ = TemporaryFile::make_unnamed(folder_.string(), pattern, error_number);
      if (!temporary_) temporary_ = TemporaryFile::make(pattern, error_number);
    }
    if (!temporary_) {
      fail_file(path,
                "cannot write in the folder " + text::quoted_name(folder_.string()) + ": " +
                    std::strerror(error_number));
    }
    const int fd = temporary_->fd();
    // mkostemp makes the file 0600; give it the permissions of the file it replaces, or
    // the mode a new file of this user gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool replacing = target.kind == Target::Kind::RegularFile;
    if (::fchmod(fd, replacing ? (target.mode & 0777) : (0666 & ~mask)) != 0) {
      fail_file_errno(path, errno);
    }
    write_all(fd, path, bytes);
    if (::fsync(fd) != 0) fail_file_errno(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail_file_errno(path, errno);
    made_ = {info.st_dev, info.st_ino};
    // An unnamed file must stay open until it is named.
    if (!temporary_->named()) return;
    if (const int closed = temporary_->close(); closed != 0) fail_file_errno(path, closed);
  }

  // Renames the file over its target; the errno of a failure, else 0.
  int commit(bool replace, FileOperations& operations) {
    if (!temporary_->named()) {
      if (const int error_number = temporary_->give_name(); error_number != 0) return error_number;
      if (const int closed = temporary_->close(); closed != 0) return closed;
    }
    const std::string& from = temporary_->path();
    const std::string& to = target_.final_path;
    const int error_number =
        replace ? operations.rename(from, to) : operations.rename_new(from, to);
    if (error_number == 0) temporary_->release();
    return error_number;
  }

  // The rename itself to the disk; a folder that cannot be synced is no failure.
  void sync_folder(FileOperations& operations) const { operations.sync_folder(folder_); }

  [[nodiscard]] std::string failure_words(int error_number) const {
    if (error_number == EEXIST) {
      return text::quoted_name(path_) + ": exists already (use --force to replace it)";
    }
    return text::quoted_name(path_) + ": " + std::strerror(error_number);
  }

  [[nodiscard]] const std::string& temporary_path() const { return temporary_->path(); }
  [[nodiscard]] FileId made() const { return made_; }

 private:
  std::string path_;
  Target target_;
  std::filesystem::path folder_;
  std::unique_ptr<TemporaryFile> temporary_;
  FileId made_;
};

Target checked_target(const std::string& path, bool replace) {
  Target target = resolve_target(path);
  if (target.kind == Target::Kind::RegularFile && !replace) {
    fail_file(path, "exists already (use --force to replace it)");
  }
  return target;
}

// The targets of a set: regular files or new ones, each a file of its own.
std::vector<Target> set_targets(const std::vector<FileToWrite>& files, bool replace) {
  std::vector<Target> targets;
  for (std::size_t i = 0; i < files.size(); ++i) {
    targets.push_back(checked_target(files[i].path, replace));
    const Target& target = targets.back();
    if (target.kind == Target::Kind::Stream) {
      fail_file(files[i].path, "is not a regular file; not written");
    }
    const std::string end = std::filesystem::absolute(target.final_path).lexically_normal();
    for (std::size_t j = 0; j < i; ++j) {
      const bool same_file = target.kind == Target::Kind::RegularFile &&
                             targets[j].kind == Target::Kind::RegularFile &&
                             targets[j].device == target.device && targets[j].inode == target.inode;
      if (same_file || std::filesystem::absolute(targets[j].final_path).lexically_normal() == end) {
        fail_file(files[i].path,
                  "leads to the same file as " + text::quoted_name(files[j].path) +
                      "; each file of a set must be a file of its own, not written");
      }
    }
  }
  return targets;
}

// The renames of a set and their undo. The journal is ready before the first of them, so
// that a later run can finish the undo when this one is ended midway.
class SetCommit {
 public:
  SetCommit(const std::vector<FileToWrite>& files, const std::vector<Target>& targets,
            const std::vector<JournalEntry>& entries,
            std::vector<std::unique_ptr<Prepared>>& prepared, bool replace, SetJournal& journal,
            FileOperations& operations, std::string folder)
      : files_(files),
        targets_(targets),
        entries_(entries),
        prepared_(prepared),
        replace_(replace),
        journal_(journal),
        operations_(operations),
        folder_(std::move(folder)),
        kept_(files.size()) {}

  void run() {
    // The earlier files kept aside under second names first, so that a failed rename
    // can put them back.
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (entries_[i].kept.empty()) continue;
      if (const int error_number = operations_.link(targets_[i].final_path, entries_[i].kept);
          error_number != 0) {
        undo(0,
             text::quoted_name(files_[i].path) +
                 ": cannot keep the earlier file aside: " + std::strerror(error_number));
      }
      kept_[i] = entries_[i].kept;
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (const int error_number = prepared_[i]->commit(replace_, operations_); error_number != 0) {
        undo(i, prepared_[i]->failure_words(error_number));
      }
    }
    for (const std::string& kept : kept_) {
      if (!kept.empty()) operations_.unlink(kept);
    }
    journal_.remove(operations_);
    note_files_written();
  }

 private:
  // Puts back the first `done` targets and removes the copies kept aside, then throws
  // the failure. A target that cannot be put back is said in words, and then nothing
  // else is removed: its earlier file stays kept aside and the journal stays, so that
  // the next set puts it back.
  [[noreturn]] void undo(std::size_t done, const std::string& failure) {
    std::string not_back;
    for (std::size_t i = 0; i < done; ++i) {
      const std::string& final_path = targets_[i].final_path;
      const int error_number = kept_[i].empty() ? operations_.unlink(final_path)
                                                : operations_.rename(kept_[i], final_path);
      if (error_number == 0) continue;
      not_back += "; " + text::quoted_name(files_[i].path) + " could not be put back (" +
                  std::strerror(error_number) + ")" +
                  (kept_[i].empty() ? "" : ": its earlier file is " + text::quoted_name(kept_[i]));
    }
    if (!not_back.empty()) {
      journal_.keep();
      throw FileFailure(failure + not_back + "; tival-pic set -o " + text::quoted_name(folder_) +
                        " puts the earlier set back");
    }
    for (std::size_t i = done; i < files_.size(); ++i) {
      if (!kept_[i].empty()) operations_.unlink(kept_[i]);
    }
    journal_.remove(operations_);
    throw FileFailure(failure);
  }

  const std::vector<FileToWrite>& files_;
  const std::vector<Target>& targets_;
  const std::vector<JournalEntry>& entries_;
  std::vector<std::unique_ptr<Prepared>>& prepared_;
  bool replace_;
  SetJournal& journal_;
  FileOperations& operations_;
  std::string folder_;
  std::vector<std::string> kept_;
};

}  // namespace

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace, FileOperations& operations) {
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
  const WriteSignals guard;
  Prepared prepared(path, target, bytes);
  int error_number = 0;
  {
    const HeldSignals held;
    error_number = prepared.commit(replace, operations);
    if (error_number == 0) note_files_written();
  }
  if (error_number != 0) throw FileFailure(prepared.failure_words(error_number));
  prepared.sync_folder(operations);
}

std::string folder_of_set(const std::vector<FileToWrite>& files) {
  const std::filesystem::path first(files.empty() ? "." : files.front().path);
  return first.has_parent_path() ? first.parent_path().string() : ".";
}

void write_files_atomically(const std::vector<FileToWrite>& files, bool replace,
                            FileOperations& operations) {
  const std::string folder = folder_of_set(files);
  const WriteSignals guard;
  // One writer of the folder at a time, and an earlier writer that was ended midway put
  // right first, before the files are looked at.
  const FolderLock lock(folder, true);
  put_right_interrupted_set(folder, operations);
  const std::vector<Target> targets = set_targets(files, replace);
  // Every name the set makes is planned in its journal before it exists.
  std::vector<JournalEntry> entries;
  for (const Target& target : targets) {
    const std::string final_path = std::filesystem::absolute(target.final_path);
    const bool existing = target.kind == Target::Kind::RegularFile;
    entries.push_back({final_path,
                       existing ? free_name_beside(final_path, "kept") : "",
                       free_name_beside(final_path, "new"),
                       {target.device, target.inode},
                       {}});
  }
  SetJournal journal(folder, entries);
  // Every file complete beside its target first: a full disk stops the set here, before
  // any target has changed.
  std::vector<std::unique_ptr<Prepared>> prepared;
  std::vector<FileId> made;
  for (std::size_t i = 0; i < files.size(); ++i) {
    prepared.push_back(std::make_unique<Prepared>(
        files[i].path, targets[i], files[i].bytes, entries[i].temporary));
    made.push_back(prepared.back()->made());
  }
  {
    // The renames are not cut by a signal: it waits until the set is in place, or put
    // back after a failure.
    const HeldSignals held;
    journal.mark_ready(made);
    SetCommit(files, targets, entries, prepared, replace, journal, operations, folder).run();
  }
  for (const auto& file : prepared) file->sync_folder(operations);
}

}  // namespace tival::pic
