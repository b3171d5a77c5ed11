// The check and resolution of a picture file's name.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "services/errors.h"

namespace tival::graphics {

// The current directory is the root of the one drive, C:, so a name can reach no file
// above it.
inline constexpr char current_drive = 'C';
inline constexpr std::size_t max_resolved_path_chars = 129;

struct ResolvedName {
  char drive = current_drive;  // upper case
  std::string full_path;       // drive, directory and name in capitals: "C:\TIVAL.GR0"
  std::string lookup_path;     // the parts as written, '/'-separated, for the file system
};

// Checks the name in order (empty, a device, the characters and parts) and resolves
// it, or gives the error the check raises.
std::variant<ResolvedName, services::Error> resolve_file_name(std::string_view name);

}  // namespace tival::graphics
