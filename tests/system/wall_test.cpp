#include "graphics/image_store.h"
#include "show/quadrant.h"
#include "support/show_fixture.h"

namespace tival::show {
namespace {

using testing::ShowFixture;

class WallTest : public ShowFixture {};

TEST_F(WallTest, EachQuarterShowsItsFilesBaseFrameAndTheyMeetAtTheCentre) {
  strike_at_take(1);
  EXPECT_EQ(run(), 0);
  // The switch, then one drawing per quarter, each presented.
  ASSERT_GE(fake.display.frames.size(), 5U);
  const platform::Frame& wall = fake.display.frames[4];
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(quarter_shows(wall, quadrants[k].x, quadrants[k].y, base_of(k + 1)))
        << "quarter " << k + 1;
  }
  // Built one quarter at a time: after the second drawing the bottom is still black.
  EXPECT_TRUE(quarter_shows(fake.display.frames[2], 160, 0, base_of(2)));
  EXPECT_TRUE(quarter_is_black(fake.display.frames[2], 0, 100));
  EXPECT_EQ(fake.files.opened,
            (std::vector<std::string>{"tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"}));
  // The store holds the last file's two frames.
  const auto last = testing::picture_file(4);
  EXPECT_TRUE(std::equal(last.begin() + 7, last.end(), graphics::image_store().bytes.begin()));
}

TEST_F(WallTest, AMissingFileStopsTheWallWithFileNotFound) {
  fake.files.remove("tival.gr2");
  fake.streams.output_console = false;
  EXPECT_EQ(run(), 53);
  EXPECT_EQ(services::error_key(), 53);
  EXPECT_EQ(fake.files.opened, (std::vector<std::string>{"tival.gr0", "tival.gr1", "tival.gr2"}));
  const platform::Frame& last = fake.display.frames.back();
  EXPECT_TRUE(quarter_shows(last, 0, 0, base_of(1)));
  EXPECT_TRUE(quarter_shows(last, 160, 0, base_of(2)));
  EXPECT_TRUE(quarter_is_black(last, 0, 100));
  EXPECT_TRUE(quarter_is_black(last, 160, 100));
  EXPECT_EQ(fake.streams.output.substr(0, 16), "\r\nFile not found");
}

TEST_F(WallTest, AShortFileReplacesOnlyThePayloadItCarries) {
  // tival.gr1 carries only a base frame: column 2 keeps tival.gr0's alternate frame.
  const auto first = testing::picture_file(1);
  auto base_only = testing::memory_image(testing::encode_record(base_of(9)));
  fake.files.put("tival.gr1", base_only);
  fake.files.put("tival.gr2", testing::memory_image({}));
  fake.files.remove("tival.gr3");
  EXPECT_EQ(run(), 53);
  EXPECT_EQ(services::error_key(), 53);
  const auto& store = graphics::image_store().bytes;
  EXPECT_TRUE(std::equal(base_only.begin() + 7, base_only.end(), store.begin()));
  EXPECT_TRUE(std::equal(first.begin() + 7 + 8004, first.end(), store.begin() + 8004));
}

TEST_F(WallTest, ADisplayWithoutGraphicsRaisesIllegalFunctionCallBeforeAnyLoad) {
  fake.display.graphics_available = false;
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(services::error_key(), 5);
  EXPECT_TRUE(fake.files.opened.empty());
}

TEST_F(WallTest, AFrameThatDoesNotFitItsQuarterIsRefused) {
  // A 161-pixel-wide base frame at (160, 0) would cross the right edge.
  auto wide = testing::encode_record(testing::pattern(161, 100, 3));
  auto file = testing::memory_image(std::vector<std::uint8_t>(wide.begin(), wide.begin() + 8004));
  file[7] = 161;  // the header promises 161 x 100 within the same 8,004 bytes
  fake.files.put("tival.gr1", file);
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(services::error_key(), 5);
  EXPECT_TRUE(quarter_is_black(fake.display.frames.back(), 160, 0));
}

}  // namespace
}  // namespace tival::show
