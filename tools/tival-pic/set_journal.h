// A set of files written as one keeps a journal in its folder while its renames run: the
// file .tival-pic.journal names each target, the copy of its earlier file kept aside and
// the new file, so that a run ended midway, even by SIGKILL, is seen by the next one and
// put right. The folder is locked meanwhile, so that two writers of one folder take turns.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_operations.h"
#include "programs/interrupted_set.h"
#include "temporary_files.h"
#include "unique_fd.h"

namespace tival::pic {

inline constexpr std::string_view journal_name = programs::set_journal_name;

// A file as the system knows it, whatever its names; none for a file that is not there.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  [[nodiscard]] bool none() const { return device == 0 && inode == 0; }
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The file of the name, not following a last link; none when there is no such name.
FileId file_id_of(const std::string& path);

struct JournalEntry {
  std::string target;     // the file written, an absolute name
  std::string kept;       // its earlier file's second name; empty when it was new
  std::string temporary;  // the new file's name until it is renamed over the target
  FileId earlier;         // the target before; none when it was new
  FileId made;            // the new file, once it is complete
};

// A lock on the folder while it lives, exclusive for a writer and shared for a reader;
// it waits for the one who has it. A folder that cannot be locked (not there yet, or a
// file system without locks) is not.
class FolderLock {
 public:
  FolderLock(const std::string& folder, bool exclusive);

 private:
  UniqueFd fd_;
};

// The journal of one set being written. Its plan (every name it will make) is on the
// disk before any of them exists, the new files' identities once they are complete and
// before the first rename; so whatever ends the run, the next one finds every name.
// Until the renames begin, a signal that ends the program removes it with the temporary
// files, and so does a failure.
class SetJournal {
 public:
  // Writes the plan into the folder, or throws a FileFailure.
  SetJournal(const std::string& folder, const std::vector<JournalEntry>& entries);
  SetJournal(const SetJournal&) = delete;
  SetJournal& operator=(const SetJournal&) = delete;
  ~SetJournal();
  // The new files are complete; made holds each one's identity. Throws a FileFailure.
  void mark_ready(const std::vector<FileId>& made);
  // The set is in place, or put back: the journal goes.
  void remove(FileOperations& operations);
  // The set could not be put back: the journal stays for the next run.
  void keep();

 private:
  void append(const std::string& text);
  std::string folder_;
  std::unique_ptr<TemporaryFile> file_;
};

// A free name for a file beside final_path: .NAME.WHAT-PID, with -N after it when that is
// taken.
std::string free_name_beside(const std::string& final_path, const std::string& what);

// Puts right a set whose writing into the folder was ended midway: back to the earlier
// files when any of them is still in place, else the new set kept; the copies kept aside
// and the journal removed. The words of what was done, empty when there was nothing to
// do; a FileFailure saying what to do by hand when a file has changed since or cannot
// be put back.
std::string put_right_interrupted_set(const std::string& folder, FileOperations& operations);

// What check says of a folder that an interrupted set left: nothing when there is none.
struct InterruptedNote {
  bool fails;  // the files are a mix of two sets, or have changed since
  std::string line;
};
std::optional<InterruptedNote> interrupted_set_note(const std::string& folder);

}  // namespace tival::pic
