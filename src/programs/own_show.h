// The user's own show: one folder, $XDG_DATA_HOME/tival (~/.local/share/tival when
// XDG_DATA_HOME is unset, empty or relative), which tival-pic set --own-show writes and
// which tival --own-show, the launcher and the screensaver show when it holds a set;
// else the installed demo.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tival::programs {

// An environment variable's value, or nullopt when unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The folder of the user's own show, or nullopt when neither XDG_DATA_HOME nor HOME is
// an absolute path.
std::optional<std::string> own_show_folder(const Environment& environment);

// Whether the folder holds the four picture files tival.gr0 to tival.gr3, found
// whatever their letter case, as files (links to files count).
bool holds_picture_set(const std::string& folder);

// The installed demo beside the executable: ../share/tival/demo from its folder (in a
// build tree, ../generated/demo, where the build writes it).
std::string installed_demo_folder();

// The own show when it holds a set, else the installed demo.
std::string folder_to_show(const Environment& environment);

}  // namespace tival::programs
