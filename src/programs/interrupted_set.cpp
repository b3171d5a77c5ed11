#include "programs/interrupted_set.h"

#include <filesystem>
#include <system_error>

#include "text/quote.h"

namespace tival::programs {

std::optional<std::string> interrupted_set_line(const std::string& folder) {
  std::error_code error;
  const auto status =
      std::filesystem::symlink_status(std::filesystem::path(folder) / set_journal_name, error);
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  const std::string shown = text::quoted_name(folder);
  return "tival: tival-pic set was stopped while it replaced the picture files in the folder " +
         shown + ", so they may be a mix of two sets: tival-pic set -o " + shown +
         " puts the set right, tival-pic check " + shown + " tells what is there.";
}

}  // namespace tival::programs
