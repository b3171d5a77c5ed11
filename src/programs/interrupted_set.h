// The mark that tival-pic set leaves in a folder while it replaces a set of picture
// files: its journal. Found when no set is being written, it tells that a write was
// stopped midway (a kill, a power cut), so the files may be a mix of two sets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tival::programs {

inline constexpr std::string_view set_journal_name = ".tival-pic.journal";

// The plain line that tells of an interrupted write in the folder and how to put it
// right, or nullopt when the folder holds no journal.
std::optional<std::string> interrupted_set_line(const std::string& folder);

}  // namespace tival::programs
