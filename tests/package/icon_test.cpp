// The icon drawn from the demo scenes: in the 16 colours, the picture at 4:3 between
// transparent bands, each scene in its quarter.
#include "pictures/icon.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pictures/demo.h"

namespace tival::pictures {
namespace {

std::size_t picture_rows(std::size_t size_px) {
  return std::max<std::size_t>(1, (size_px * 3 + 2) / 4);
}

TEST(IconTest, ThePictureFillsA4To3BandOfPaletteColoursBetweenTransparentOnes) {
  for (const std::size_t size : {1U, 2U, 16U, 47U, 48U, 64U, 255U, 256U, 1024U}) {
    const Icon icon = make_icon(size);
    ASSERT_EQ(icon.size_px, size);
    ASSERT_EQ(icon.pixels.size(), size * size);
    const std::size_t top = (size - picture_rows(size)) / 2;
    for (std::size_t y = 0; y < size; ++y) {
      const bool inside = y >= top && y < top + picture_rows(size);
      for (std::size_t x = 0; x < size; ++x) {
        if (inside) {
          ASSERT_LT(icon.at(x, y), 16) << "size " << size << " at " << x << ", " << y;
        } else {
          ASSERT_EQ(icon.at(x, y), icon_transparent) << "size " << size << " at " << x << ", " << y;
        }
      }
    }
  }
}

// At 1024 each icon pixel lies inside one picture pixel: the one under its centre. So
// every picture pixel shows exactly, in its place in the wall.
TEST(IconTest, EachSceneShowsInItsQuarterOfTheWall) {
  constexpr std::size_t size = 1024;
  const Icon icon = make_icon(size);
  const auto scenes = demo_scenes();
  const std::size_t rows = picture_rows(size);
  const std::size_t top = (size - rows) / 2;
  for (std::size_t quarter = 0; quarter < 4; ++quarter) {
    const auto& base = scenes[quarter].base;
    for (int y = 0; y < base.height_rows; ++y) {
      for (int x = 0; x < base.width_px; ++x) {
        const double wall_x = quarter % 2 == 0 ? x + 0.5 : x + 160.5;
        const double wall_y = quarter < 2 ? y + 0.5 : y + 100.5;
        const auto icon_x = static_cast<std::size_t>(wall_x * static_cast<double>(size) / 320.0);
        const auto icon_y =
            top + static_cast<std::size_t>(wall_y * static_cast<double>(rows) / 200.0);
        ASSERT_EQ(icon.at(icon_x, icon_y), base.at(x, y))
            << "scene " << quarter << " at " << x << ", " << y;
      }
    }
  }
}

// Below the wall's smallest size the first scene alone fills the icon: its top-right
// corner is the eye's striped background, not the second scene.
TEST(IconTest, SmallIconsShowTheFirstSceneAlone) {
  const auto scenes = demo_scenes();
  const Icon small = make_icon(icon_wall_min_px - 1);
  const Icon wall = make_icon(icon_wall_min_px);
  const std::size_t small_top = (small.size_px - picture_rows(small.size_px)) / 2;
  const std::size_t wall_top = (wall.size_px - picture_rows(wall.size_px)) / 2;
  EXPECT_EQ(small.at(small.size_px - 1, small_top), scenes[0].base.at(159, 0));
  EXPECT_EQ(wall.at(wall.size_px - 1, wall_top), scenes[1].base.at(159, 0));
  EXPECT_NE(scenes[0].base.at(159, 0), scenes[1].base.at(159, 0));
}

TEST(IconTest, SizesOutsideOneTo1024AreRefused) {
  EXPECT_THROW(make_icon(0), std::invalid_argument);
  EXPECT_THROW(make_icon(1025), std::invalid_argument);
}

}  // namespace
}  // namespace tival::pictures
