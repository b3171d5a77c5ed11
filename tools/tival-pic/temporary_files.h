// Temporary files beside the files they become, named in slots that a signal handler
// may read, so that a signal that ends the program removes them first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "unique_fd.h"

namespace tival::pic {

class TemporaryFile {
 public:
  // A new file made from the pattern (ending in XXXXXX) with mode 0600, or nullptr with
  // error_number set (EMFILE when every slot is taken, ENAMETOOLONG for a name too long
  // for a slot). The ending signals are held off while it is made, so that the file never
  // exists unnamed for the handler.
  static std::unique_ptr<TemporaryFile> make(const std::string& pattern, int& error_number);
  // The same under the name itself, which must not exist yet (EEXIST when it does).
  static std::unique_ptr<TemporaryFile> make_named(const std::string& path, int& error_number);
  // A file in the folder with no name at all until give_name (O_TMPFILE), so that an end
  // no handler sees (SIGKILL, a power cut) leaves nothing behind while it is written;
  // nullptr with error_number set where the file system cannot make one.
  static std::unique_ptr<TemporaryFile> make_unnamed(const std::string& folder,
                                                     const std::string& pattern, int& error_number);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Closes the descriptor and removes the file unless it was released.
  ~TemporaryFile();

  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] bool named() const { return !path_.empty(); }
  // Names an unnamed file after its pattern (ending in XXXXXX), with the descriptor still
  // open; the errno of a failure, else 0.
  int give_name();
  // Closes the descriptor; the errno of a failed close, else 0.
  int close() { return fd_.close(); }
  // The file has a name of its own now (it was renamed to its target): not removed.
  void release();

 private:
  TemporaryFile(UniqueFd fd, std::size_t slot, std::string path, std::string pattern = {});
  static std::unique_ptr<TemporaryFile> made(const std::string& name, bool named,
                                             int& error_number);
  UniqueFd fd_;
  std::size_t slot_;
  std::string path_;
  std::string pattern_;
  bool released_ = false;
};

// Removes every temporary file that exists now, the last slots first (a set's journal
// takes its slot before the set's files); async-signal-safe, for the handler.
void remove_temporaries_for_signal();

}  // namespace tival::pic
