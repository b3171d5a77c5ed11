#include "set_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "file_failure.h"
#include "limited_read.h"
#include "temporary_files.h"
#include "text/quote.h"

namespace tival::pic {
namespace {

constexpr std::string_view journal_heading = "tival-pic set journal 1";
constexpr std::size_t fields_per_entry = 5;
constexpr std::size_t most_journal_bytes = 1 << 20;

std::string journal_path(const std::string& folder) {
  return (std::filesystem::path(folder) / journal_name).string();
}

std::string id_text(FileId id) {
  return std::to_string(id.device) + ":" + std::to_string(id.inode);
}

std::optional<FileId> id_from(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  try {
    return FileId{static_cast<dev_t>(std::stoull(text.substr(0, colon))),
                  static_cast<ino_t>(std::stoull(text.substr(colon + 1)))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string serialised(const std::vector<JournalEntry>& entries) {
  std::string text(journal_heading);
  text.push_back('\0');
  for (const JournalEntry& entry : entries) {
    for (const std::string& field :
         {entry.target, entry.kept, entry.temporary, id_text(entry.earlier), id_text(entry.made)}) {
      text += field;
      text.push_back('\0');
    }
  }
  return text;
}

// The entries of the folder's journal; nullopt when there is none, a FileFailure when it
// cannot be read.
std::optional<std::vector<JournalEntry>> read_journal(const std::string& folder) {
  const std::string path = journal_path(folder);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail_file_errno(path, errno);
  }
  const LimitedRead read = read_regular_file(path, most_journal_bytes);
  std::vector<std::string> fields;
  std::string field;
  for (const std::uint8_t byte : read.bytes) {
    if (byte == 0) {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field.push_back(static_cast<char>(byte));
    }
  }
  if (read.longer || !field.empty() || fields.empty() || fields.front() != journal_heading ||
      (fields.size() - 1) % fields_per_entry != 0) {
    fail_file(path, "is not a journal of tival-pic set (remove it if you made it)");
  }
  std::vector<JournalEntry> entries;
  for (std::size_t at = 1; at < fields.size(); at += fields_per_entry) {
    const auto earlier = id_from(fields[at + 3]);
    const auto made = id_from(fields[at + 4]);
    if (!earlier || !made) fail_file(path, "is damaged (remove it, then check the files)");
    entries.push_back({fields[at], fields[at + 1], fields[at + 2], *earlier, *made});
  }
  return entries;
}

enum class EntryState : std::uint8_t { Earlier, Made, Changed };

EntryState state_of(const JournalEntry& entry) {
  const FileId now = file_id_of(entry.target);
  if (now == entry.earlier) return EntryState::Earlier;  // none and none: still new
  if (now == entry.made) return EntryState::Made;
  return EntryState::Changed;
}

struct Judged {
  std::vector<JournalEntry> entries;
  std::vector<EntryState> states;
  bool any_earlier = false;
  bool any_made = false;
  const JournalEntry* changed = nullptr;
};

std::optional<Judged> judged(const std::string& folder) {
  auto entries = read_journal(folder);
  if (!entries) return std::nullopt;
  Judged result{std::move(*entries), {}, false, false, nullptr};
  for (const JournalEntry& entry : result.entries) {
    result.states.push_back(state_of(entry));
    result.any_earlier = result.any_earlier || result.states.back() == EntryState::Earlier;
    result.any_made = result.any_made || result.states.back() == EntryState::Made;
    if (result.states.back() == EntryState::Changed && result.changed == nullptr) {
      result.changed = &entry;
    }
  }
  return result;
}

std::string repair_command(const std::string& folder) {
  return "tival-pic set -o " + text::quoted_name(folder);
}

std::string kept_names(const Judged& set) {
  std::string names;
  for (const JournalEntry& entry : set.entries) {
    if (entry.kept.empty() || file_id_of(entry.kept).none()) continue;
    names += (names.empty() ? "" : ", ") + text::quoted_name(entry.kept);
  }
  return names.empty() ? "none" : names;
}

// Removes a name when it still is the file the journal says.
int remove_if(const std::string& path, FileId id, FileOperations& operations) {
  if (path.empty() || id.none() || file_id_of(path) != id) return 0;
  return operations.unlink(path);
}

}  // namespace

FileId file_id_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino};
}

FolderLock::FolderLock(const std::string& folder, bool exclusive)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_.valid()) return;
  while (::flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
  }
}

void write_journal(const std::string& folder, const std::vector<JournalEntry>& entries,
                   FileOperations& operations) {
  const std::string path = journal_path(folder);
  int error_number = 0;
  auto temporary = TemporaryFile::make(path + ".XXXXXX", error_number);
  if (!temporary) fail_file_errno(path, error_number);
  const std::string text = serialised(entries);
  std::string_view left = text;
  while (!left.empty()) {
    const ssize_t count = ::write(temporary->fd(), left.data(), left.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) fail_file_errno(path, count < 0 ? errno : ENOSPC);
    left.remove_prefix(static_cast<std::size_t>(count));
  }
  if (::fsync(temporary->fd()) != 0) fail_file_errno(path, errno);
  if (const int closed = temporary->close(); closed != 0) fail_file_errno(path, closed);
  if (const int renamed = operations.rename(temporary->path(), path); renamed != 0) {
    fail_file_errno(path, renamed);
  }
  temporary->release();
  operations.sync_folder(folder);
}

int remove_journal(const std::string& folder, FileOperations& operations) {
  const int error_number = operations.unlink(journal_path(folder));
  operations.sync_folder(folder);
  return error_number;
}

std::string put_right_interrupted_set(const std::string& folder, FileOperations& operations) {
  const auto set = judged(folder);
  if (!set) return {};
  const std::string shown_folder = text::quoted_name(folder);
  if (set->changed != nullptr) {
    throw FileFailure(shown_folder +
                      ": a set was being written here when tival-pic was ended, "
                      "and " +
                      text::quoted_name(set->changed->target) +
                      " has changed since; the earlier files kept aside: " + kept_names(*set) +
                      "; put back by hand what you want, then remove " +
                      text::quoted_name(journal_path(folder)));
  }
  // Back to the earlier set while any of its files is in place; else the new one stays.
  const bool back = set->any_earlier;
  for (std::size_t i = 0; i < set->entries.size(); ++i) {
    const JournalEntry& entry = set->entries[i];
    int error_number = 0;
    if (back && set->states[i] == EntryState::Made) {
      error_number = entry.kept.empty() ? operations.unlink(entry.target)
                                        : operations.rename(entry.kept, entry.target);
    } else {
      error_number = remove_if(entry.kept, entry.earlier, operations);
    }
    if (error_number == 0) error_number = remove_if(entry.temporary, entry.made, operations);
    if (error_number != 0) {
      throw FileFailure(text::quoted_name(entry.target) + ": " + std::strerror(error_number) +
                        ", while the set whose writing was ended was put right; the earlier "
                        "files kept aside: " +
                        kept_names(*set) + "; run " + repair_command(folder) + " again");
    }
  }
  remove_journal(folder, operations);
  return shown_folder + (back ? ": the set whose writing was ended midway is put back as it was"
                              : ": the set whose writing was ended is whole; the copies kept "
                                "aside are removed");
}

std::optional<InterruptedNote> interrupted_set_note(const std::string& folder) {
  const FolderLock lock(folder, false);
  std::optional<Judged> set;
  try {
    set = judged(folder);
  } catch (const FileFailure& failure) {
    return InterruptedNote{true, failure.what()};
  }
  if (!set) return std::nullopt;
  const std::string shown_folder = text::quoted_name(folder);
  const std::string written =
      shown_folder + ": a set was being written here when tival-pic was ended";
  if (set->changed != nullptr) {
    return InterruptedNote{true,
                           written + ", and " + text::quoted_name(set->changed->target) +
                               " has changed since; " + repair_command(folder) +
                               " says what to do"};
  }
  if (set->any_earlier && set->any_made) {
    return InterruptedNote{true,
                           written +
                               ", and the files are a mix of the earlier set and "
                               "the new one; " +
                               repair_command(folder) + " puts the earlier set back"};
  }
  return InterruptedNote{false,
                         written + " (the files are " +
                             (set->any_made ? "the new set" : "the earlier set") + ", whole); " +
                             repair_command(folder) + " removes the copies it kept aside"};
}

}  // namespace tival::pic
