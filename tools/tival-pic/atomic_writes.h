// Writing files so that they appear complete or not at all, whatever ends the run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_operations.h"

namespace tival::pic {

// The name by which -o means standard output.
inline constexpr std::string_view standard_output_name = "-";

// Writes the bytes to a temporary file in the folder of path, flushes it to the disk and
// renames it over path only when all is written; nothing else is left behind on
// failure. Without replace an existing file is refused. A symbolic link is followed,
// never replaced: the file it ends at is written the same way in its own folder, or
// made when it does not exist yet. What is not a regular file (a character device, a
// pipe) is written into, every write checked; a directory or disk device is refused, and
// so is a terminal. "-" is standard output. A FileFailure says what failed.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace, FileOperations& operations = system_file_operations());

struct FileToWrite {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// Writes the files as one: all of them in place, or (after any failure, and after any
// signal but SIGKILL) none changed. Each must be a regular file or a new one, each a file
// of its own. The folder of the first file holds the set's journal while the renames run
// and is locked meanwhile; a set whose writing there was ended midway is first put right
// (see set_journal.h).
void write_files_atomically(const std::vector<FileToWrite>& files, bool replace,
                            FileOperations& operations = system_file_operations());

// The folder in which write_files_atomically keeps the journal of these files.
std::string folder_of_set(const std::vector<FileToWrite>& files);

}  // namespace tival::pic
