// Picture files judged as the show's loader and drawing would judge them, for check,
// show, wall and bundle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "graphics/picture_check.h"

namespace tival::pic {

// The most a picture file can hold: the 7-byte header and a payload of 65,535 bytes.
inline constexpr std::size_t max_picture_file_bytes = 7 + 65'535;

// The corner of the quarter a file is for, by its extension .gr0 to .gr3 in any letter
// case; any other file is judged for the bottom-right quarter, where a frame has the
// least room.
std::array<int, 2> corner_for(const std::string& path);

struct Judgement {
  graphics::PictureFileReport report;
  // Set when the file cannot be judged as a picture file at all (it cannot be read, or
  // it is an image that belongs in make): one line naming the file.
  std::optional<std::string> refusal;
  // What the show reads of the file: its header and as much of the payload as the
  // declared length and the store allow, never the bytes after.
  std::vector<std::uint8_t> read_bytes;
};

// Judges the picture file at path for the quarter with the corner. `store` as for
// graphics::check_picture_file: the picture store before the load, or empty when the
// file loaded before is not known.
Judgement judge_picture_file(const std::string& path, std::array<int, 2> corner,
                             std::span<std::uint8_t> store = {});

// The report of a picture file the show plays; a Failure naming the file, with the
// refusal or the first fault, when it would not.
graphics::PictureFileReport playable(const std::string& path, std::array<int, 2> corner,
                                     std::span<std::uint8_t> store = {});

// Writes the verdict on each file, one line each: "shows", the show's own message and
// why, then the notes. True when the show would play it.
bool check_file(const std::string& path, std::ostream& out);
// The four picture files of the folder, found and loaded in turn as the show's wall
// does, so that a frame a file lacks is judged by what the files before it left.
bool check_folder(const std::string& directory, std::ostream& out);

// check [DIR | FILE...]: the verdicts on standard output; 0 when the show plays them all.
int run_check(const Arguments& args);

}  // namespace tival::pic
