// Plain words for a picture file the show cannot use, and for a display that cannot
// show it: what went wrong and what to do, in one line that names the file and its
// folder. Names from outside pass through text::quoted_name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tival::graphics {

// The folder the show reads its picture files from: the current one, in full.
std::string picture_folder();

// Each line names the file and, unless it is empty, its folder.

// The file could not be opened for the cause.
std::string open_failure_hint(platform::FileError cause, std::string_view name,
                              std::string_view folder);
// The file is shorter than its header or its payload: what it really is, told by its
// first bytes (an image of a known format, nothing at all, or size_bytes bytes).
std::string not_a_picture_file_hint(std::string_view name, std::string_view folder,
                                    std::span<const std::uint8_t> first_bytes,
                                    std::size_t size_bytes);
// Reading the file failed on its device.
std::string device_failure_hint(std::string_view name, std::string_view folder);
// A frame of the file does not fit the screen where the show draws it: what the file is,
// told by its first bytes (an image is named as not_a_picture_file_hint names it), and
// what to do.
std::string does_not_fit_hint(std::string_view name, std::string_view folder,
                              std::span<const std::uint8_t> first_bytes);
// Neither a terminal nor a display can show the graphics screen.
std::string no_display_hint();

// 16015 as "16,015".
std::string with_thousands(std::size_t number);

}  // namespace tival::graphics
