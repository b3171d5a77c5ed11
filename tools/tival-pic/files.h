// Reading and writing the tool's files so that odd inputs and failed writes lose nothing.
// The rooms: file_failure.h (the failure in words), limited_read.h (reading a file
// of bounded size), link_targets.h (where a write lands once links are followed),
// temporary_files.h and ending_signals.h (temporary files that a signal removes),
// file_operations.h (the seam of the renames, links and removals), set_journal.h (a
// set written as one, and put back after an interruption) and atomic_writes.h.
#pragma once

#include "atomic_writes.h"
#include "file_failure.h"
#include "limited_read.h"
