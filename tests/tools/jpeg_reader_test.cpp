// The quick road for plain JPEGs: what it takes, at which scale, and what it leaves to
// the image library; and that both roads give the same frame.
#include "jpeg_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <variant>

#include "image_io.h"
#include "support/pictures.h"
#include "support/temp_directory.h"
#include "tools/image_files.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

// Smooth colour across the image, so that two good resamplings agree.
pictures::RgbImage gradient(std::size_t width, std::size_t height) {
  pictures::RgbImage image{width, height, {}};
  image.rgb.reserve(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      image.rgb.insert(image.rgb.end(),
                       {static_cast<std::uint8_t>(255 * x / width),
                        static_cast<std::uint8_t>(255 * y / height),
                        static_cast<std::uint8_t>(255 - 200 * (x + y) / (width + height))});
    }
  }
  return image;
}

TEST(JpegReader, TakesPlainJpegsAtTheSmallestScaleThatCoversTheBoxAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    pictures::Fit fit;
    std::size_t width_px;  // 0: left to the image library
    std::size_t height_px;
  };
  const pictures::RgbImage photo = gradient(4000, 3000);
  const pictures::RgbImage wide = gradient(4000, 1000);
  const Case cases[] = {
      {"baseline, 1/8",
       [&](const fs::path& p) { write_jpeg(p, photo); },
       pictures::Fit::Pad,
       500,
       375},
      {"progressive, subsampled",
       [&](const fs::path& p) { write_progressive_jpeg(p, photo, true); },
       pictures::Fit::Pad,
       500,
       375},
      {"a wide image cropped needs its height: 1/4",
       [&](const fs::path& p) { write_jpeg(p, wide); },
       pictures::Fit::Crop,
       1000,
       250},
      {"a wide image padded: 1/8",
       [&](const fs::path& p) { write_jpeg(p, wide); },
       pictures::Fit::Pad,
       500,
       125},
      {"a colour profile",
       [&](const fs::path& p) { write_jpeg_in_p3(p, photo); },
       pictures::Fit::Pad,
       0,
       0},
      {"turned by its EXIF orientation",
       [&](const fs::path& p) { write_jpeg_orientation_6(p, gradient(400, 300)); },
       pictures::Fit::Pad,
       0,
       0},
      {"cut short",
       [&](const fs::path& p) {
         write_jpeg(p, photo);
         fs::resize_file(p, fs::file_size(p) / 2);
       },
       pictures::Fit::Pad,
       0,
       0},
      {"a PNG",
       [&](const fs::path& p) { write_png(p, gradient(40, 30)); },
       pictures::Fit::Pad,
       0,
       0},
  };
  TempDirectory dir;
  const fs::path path = dir.path() / "image";
  for (const Case& c : cases) {
    c.write(path);
    const auto image = pic::read_plain_jpeg_file(path.c_str(), c.fit);
    const auto bytes = read_bytes(path);
    const auto from_memory = pic::read_plain_jpeg(bytes, c.fit);
    if (c.width_px == 0) {
      EXPECT_FALSE(image) << c.name;
      EXPECT_FALSE(from_memory) << c.name;
      continue;
    }
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width_px, c.width_px) << c.name;
    EXPECT_EQ(image->height_px, c.height_px) << c.name;
    ASSERT_TRUE(from_memory) << c.name;
    EXPECT_EQ(from_memory->rgb, image->rgb) << c.name;
  }
}

// The frame from the quick road and the frame from the image library differ only where
// two resamplings of a gradient round apart: under one pixel in a hundred.
TEST(JpegReader, GivesTheFrameTheImageLibraryGives) {
  TempDirectory dir;
  const fs::path path = dir.path() / "photo.jpg";
  write_jpeg(path, gradient(4000, 3000));
  for (const pictures::Fit fit : {pictures::Fit::Pad, pictures::Fit::Crop}) {
    const auto quick = pic::read_plain_jpeg_file(path.c_str(), fit);
    ASSERT_TRUE(quick);
    const pic::Decoded library = pic::decode_image_file(path.string(), fit);
    ASSERT_TRUE(std::holds_alternative<pictures::RgbImage>(library));
    const auto a = pictures::to_frame(*quick, fit, pictures::Dither::None);
    const auto b =
        pictures::to_frame(std::get<pictures::RgbImage>(library), fit, pictures::Dither::None);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i] ? 1 : 0;
    EXPECT_LT(differ, a.pixels.size() / 100) << static_cast<int>(fit);
  }
}

}  // namespace
}  // namespace tival::testing
