// The demo set: four scenes drawn by code, each with an alternate frame that blinks.
#pragma once

#include <array>
#include <vector>

#include "graphics/picture_file.h"

namespace tival::pictures {

struct Scene {
  graphics::IndexedImage base;
  graphics::IndexedImage alternate;
};

// An eye that closes, a lamp that lights, a face that winks, a signal that changes, for
// tival.gr0 to tival.gr3.
std::array<Scene, 4> demo_scenes();

}  // namespace tival::pictures
