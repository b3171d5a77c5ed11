// What the show would make of a picture file: its frames as the load and the drawing
// would leave them, with every fault in the show's own words. The checker beside the
// codec (graphics/picture_file.h), for the tools and the page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphics/picture_file.h"

namespace tival::graphics {

// What a picture file holds, as the show would read it, with every fault in plain words.
struct PictureFileReport {
  std::optional<IndexedImage> base;
  std::optional<IndexedImage> alternate;
  std::vector<std::string> faults;  // empty: the show would show it
  std::vector<std::string> notes;   // harmless oddities
};

// Judges the bytes of a picture file for the quarter with corner (x, y) as the show's
// load and drawing would: a fault is what the show would stop with (its message and
// why), a note what it plays all the same. `store`, when it has the picture store's
// size, is the store before the load and is left as the load leaves it; frames the
// file does not give are then judged from it, else only noted.
PictureFileReport check_picture_file(std::span<const std::uint8_t> file, int x = 160, int y = 100,
                                     std::span<std::uint8_t> store = {});

}  // namespace tival::graphics
