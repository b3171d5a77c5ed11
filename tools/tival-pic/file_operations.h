// The seam of the file operations that a write made all or nothing is built of: the
// renames, the second names of files kept aside and their removal. The writers take one;
// the real one calls the system, and a test's fake fails a chosen call to see every
// branch of the commit and its undo run.
#pragma once

#include <string>

namespace tival::pic {

class FileOperations {
 public:
  FileOperations() = default;
  FileOperations(const FileOperations&) = delete;
  FileOperations& operator=(const FileOperations&) = delete;
  virtual ~FileOperations() = default;
  // Each returns 0, or the errno of its failure; none throws.
  // Renames from over to, replacing what is there.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Renames from to to only when to does not exist: EEXIST when it does.
  virtual int rename_new(const std::string& from, const std::string& to) = 0;
  // Gives the file from the second name to: EEXIST when to exists.
  virtual int link(const std::string& from, const std::string& to) = 0;
  // Removes the name.
  virtual int unlink(const std::string& path) = 0;
  // Flushes the folder's names to the disk.
  virtual int sync_folder(const std::string& folder) = 0;
};

// The system's own.
FileOperations& system_file_operations();

}  // namespace tival::pic
