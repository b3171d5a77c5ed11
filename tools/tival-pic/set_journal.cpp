#include "set_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "file_failure.h"
#include "limited_read.h"
#include "temporary_files.h"
#include "text/quote.h"

namespace tival::pic {
namespace {

constexpr std::string_view journal_heading = "tival-pic set journal 1";
constexpr std::string_view planned_mark = "planned";
constexpr std::string_view ready_mark = "ready";
constexpr std::size_t planned_fields = 4;
constexpr std::size_t most_journal_bytes = 1 << 20;
constexpr std::size_t most_entries = 64;
// The part of a target's name that the names made beside it keep: cut so that a target of
// the longest name a folder takes still has them.
constexpr std::size_t free_name_stem_bytes = 200;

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

std::string fields_of(std::initializer_list<std::string_view> fields) {
  std::string text;
  for (const std::string_view field : fields) {
    text += field;
    text.push_back('\0');
  }
  return text;
}

// Whether name is one the writer makes beside target (.NAME.WHAT-PID...), or empty for
// a kept copy of a file that was new.
bool beside(const std::string& name, const std::string& target, const std::string& what) {
  if (name.empty()) return what == "kept";
  const std::filesystem::path made(name);
  const std::filesystem::path of(target);
  return made.parent_path() == of.parent_path() &&
         made.filename().string().starts_with(
             "." + of.filename().string().substr(0, free_name_stem_bytes) + "." + what + "-");
}

// How far the writer came: the plan alone (no rename has begun, some new files may be
// there), or ready (the renames may have begun).
enum class Stage : std::uint8_t { Cut, Planned, Ready };

struct Journal {
  Stage stage = Stage::Planned;
  std::vector<JournalEntry> entries;
};

// The folder's journal; nullopt when there is none, Cut when it was cut short before its
// plan was complete (then nothing else was made). A FileFailure when it cannot be read.
std::optional<Journal> read_journal(const std::string& folder) {
  const std::string path = journal_path(folder);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail_file_errno(path, errno);
  }
  // Only a journal of this user's own runs is followed: one that another user could have
  // put into a shared folder would name files to remove.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    fail_file(path, "is not a journal of your tival-pic set (remove it if you made it)");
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
  const auto foreign = [&] {
    fail_file(path, "is not a journal of your tival-pic set (remove it if you made it)");
  };
  if (read.longer || (fields.empty() && field.size() > journal_heading.size()) ||
      (!fields.empty() && fields.front() != journal_heading)) {
    foreign();
  }
  std::size_t count = 0;
  if (fields.size() < 2 || !std::all_of(fields[1].begin(), fields[1].end(), ::isdigit) ||
      fields[1].empty() || (count = std::stoul(fields[1].substr(0, 3))) > most_entries) {
    if (fields.size() >= 2) foreign();
    return Journal{Stage::Cut, {}};
  }
  const std::size_t plan_end = 2 + count * planned_fields;
  if (fields.size() <= plan_end || fields[plan_end] != planned_mark) {
    return Journal{Stage::Cut, {}};
  }
  Journal journal;
  for (std::size_t at = 2; at < plan_end; at += planned_fields) {
    const auto earlier = id_from(fields[at + 3]);
    if (!earlier) foreign();
    // The names it made are beside their target, as the writer makes them.
    if (!beside(fields[at + 1], fields[at], "kept") || !beside(fields[at + 2], fields[at], "new")) {
      foreign();
    }
    journal.entries.push_back({fields[at], fields[at + 1], fields[at + 2], *earlier, {}});
  }
  const std::size_t ready_at = plan_end + 1 + count;
  if (fields.size() > ready_at && fields[ready_at] == ready_mark) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto made = id_from(fields[plan_end + 1 + i]);
      if (!made) foreign();
      journal.entries[i].made = *made;
    }
    journal.stage = Stage::Ready;
  }
  return journal;
}

enum class EntryState : std::uint8_t { Earlier, Made, Changed };

EntryState state_of(const JournalEntry& entry) {
  const FileId now = file_id_of(entry.target);
  if (now == entry.earlier) return EntryState::Earlier;  // none and none: still new
  if (now == entry.made) return EntryState::Made;
  return EntryState::Changed;
}

struct Judged {
  Stage stage = Stage::Planned;
  std::vector<JournalEntry> entries;
  std::vector<EntryState> states;
  bool any_earlier = false;
  bool any_made = false;
  const JournalEntry* changed = nullptr;
};

std::optional<Judged> judged(const std::string& folder) {
  auto journal = read_journal(folder);
  if (!journal) return std::nullopt;
  Judged result{journal->stage, std::move(journal->entries), {}, false, false, nullptr};
  for (const JournalEntry& entry : result.entries) {
    // Before the renames every target is as it was, whatever it is now.
    result.states.push_back(result.stage == Stage::Planned ? EntryState::Earlier : state_of(entry));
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

SetJournal::SetJournal(const std::string& folder, const std::vector<JournalEntry>& entries)
    : folder_(folder) {
  const std::string path = journal_path(folder);
  int error_number = 0;
  file_ = TemporaryFile::make_named(path, error_number);
  if (!file_)
    fail_file(folder, std::string("cannot write in the folder: ") + std::strerror(error_number));
  std::string plan = fields_of({journal_heading, std::to_string(entries.size())});
  for (const JournalEntry& entry : entries) {
    plan += fields_of({entry.target, entry.kept, entry.temporary, id_text(entry.earlier)});
  }
  append(plan + fields_of({planned_mark}));
  // The journal's name to the disk before any name it plans.
  system_file_operations().sync_folder(folder_);
}

SetJournal::~SetJournal() = default;

void SetJournal::append(const std::string& text) {
  const std::string path = journal_path(folder_);
  std::string_view left = text;
  while (!left.empty()) {
    const ssize_t count = ::write(file_->fd(), left.data(), left.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) fail_file_errno(path, count < 0 ? errno : ENOSPC);
    left.remove_prefix(static_cast<std::size_t>(count));
  }
  if (::fsync(file_->fd()) != 0) fail_file_errno(path, errno);
}

void SetJournal::mark_ready(const std::vector<FileId>& made) {
  std::string text;
  for (const FileId id : made) text += fields_of({id_text(id)});
  append(text + fields_of({ready_mark}));
}

void SetJournal::remove(FileOperations& operations) {
  file_->close();
  // Once the renames have begun, only this removal ends the journal's life.
  file_->release();
  operations.unlink(journal_path(folder_));
  operations.sync_folder(folder_);
}

void SetJournal::keep() {
  file_->close();
  file_->release();
}

std::string free_name_beside(const std::string& final_path, const std::string& what) {
  const std::filesystem::path path(final_path);
  const std::string stem =
      (path.parent_path() / ("." + path.filename().string().substr(0, free_name_stem_bytes) + "." +
                             what + "-" + std::to_string(::getpid())))
          .string();
  std::string name = stem;
  constexpr int most_tries = 100;
  for (int attempt = 1; attempt < most_tries && !file_id_of(name).none(); ++attempt) {
    name = stem + "-" + std::to_string(attempt);
  }
  return name;
}

std::string put_right_interrupted_set(const std::string& folder, FileOperations& operations) {
  const auto set = judged(folder);
  if (!set) return {};
  const std::string shown_folder = text::quoted_name(folder);
  if (set->changed != nullptr) {
    throw FileFailure(
        shown_folder + ": a set was being written here when tival-pic was ended, and " +
        text::quoted_name(set->changed->target) +
        " has changed since; the earlier files kept aside: " + kept_names(*set) +
        "; put back by hand what you want, then remove " + text::quoted_name(journal_path(folder)));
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
    // A new file not renamed yet: before the journal was ready, known by its name only.
    const FileId temporary = set->stage == Stage::Ready ? entry.made : file_id_of(entry.temporary);
    if (error_number == 0) error_number = remove_if(entry.temporary, temporary, operations);
    if (error_number != 0) {
      throw FileFailure(text::quoted_name(entry.target) + ": " + std::strerror(error_number) +
                        ", while the set whose writing was ended was put right; the earlier "
                        "files kept aside: " +
                        kept_names(*set) + "; run " + repair_command(folder) + " again");
    }
  }
  operations.unlink(journal_path(folder));
  operations.sync_folder(folder);
  if (set->stage == Stage::Cut) return {};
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
  if (!set || set->stage == Stage::Cut) return std::nullopt;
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
