// tival-pic make, set and demo: images into picture files, exact and in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "colour/palette.h"
#include "graphics/image_store.h"
#include "graphics/loader.h"
#include "graphics/picture_file.h"
#include "pictures/demo.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "support/temp_directory.h"
#include "tools/image_files.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(TivalPicTest, APaletteImagePairRoundTripsPixelForPixel) {
  const Picture base = pattern(160, 100, 3);
  const Picture alternate = pattern(160, 100, 8);
  for (const char* dither : {"floyd-steinberg", "ordered", "none"}) {
    const fs::path file = dir_ / (std::string("pic-") + dither);
    ASSERT_EQ(tool({"make",
                    png_of(base, "a.png"),
                    png_of(alternate, "b.png"),
                    "-o",
                    file,
                    "--dither",
                    dither}),
              0);
    const auto bytes = read_bytes(file);
    ASSERT_EQ(bytes.size(), 16'015U) << dither;
    EXPECT_EQ(bytes[0], 0xFD);
    EXPECT_EQ(bytes[5] | (bytes[6] << 8), 16'008);
    EXPECT_EQ(decode_independently(bytes, 7).pixels, base.pixels) << dither;
    EXPECT_EQ(decode_independently(bytes, 7 + 8'004).pixels, alternate.pixels) << dither;
  }
  // show gives the same pixels back, at display aspect: scale 1 is 160 x 120 a frame.
  ASSERT_EQ(tool({"show", dir_ / "pic-none", "-o", dir_ / "show.png", "--scale", "1"}), 0);
  const pictures::RgbImage image = read_png(dir_ / "show.png");
  const int w = static_cast<int>(image.width_px);
  const int h = static_cast<int>(image.height_px);
  const unsigned char* shown = image.rgb.data();
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 120);
  for (int y = 0; y < h; ++y) {
    const int source_y = y * 100 / 120;
    for (int x = 0; x < w; ++x) {
      const Picture& frame = x < 160 ? base : alternate;
      const auto c = colour::standard_palette[frame.at(x % 160, source_y)];
      const unsigned char* p = shown + (y * w + x) * 3;
      ASSERT_TRUE(p[0] == c.red && p[1] == c.green && p[2] == c.blue) << x << "," << y;
    }
  }
}

// The wall is each file's base frame at its quarter, black where a frame leaves room,
// at display aspect: scale 2 is 640 x 480, display row y showing screen row y * 200 / 480.
TEST_F(TivalPicTest, TheWallIsEachBaseFrameAtItsQuarter) {
  std::array<Picture, 4> bases{
      pattern(160, 100, 11), pattern(160, 100, 12), pattern(160, 100, 13), pattern(97, 61, 14)};
  for (std::size_t k = 0; k < 3; ++k) {
    write_bytes(dir_ / ("tival.gr" + std::to_string(k)),
                picture_file(bases[k], pattern(160, 100, 20 + static_cast<int>(k))));
  }
  // A smaller base frame: the alternate record still starts at the store's second column.
  auto payload = encode_record(bases[3]);
  payload.resize(8'004, 0);
  const auto alternate = encode_record(pattern(160, 100, 23));
  payload.insert(payload.end(), alternate.begin(), alternate.end());
  write_bytes(dir_ / "TIVAL.GR3", memory_image(payload));
  std::string out;
  ASSERT_EQ(tool({"wall", dir_, "-o", dir_ / "wall.png", "--scale", "2"}, &out), 0) << out;
  const pictures::RgbImage image = read_png(dir_ / "wall.png");
  ASSERT_EQ(image.width_px, 640U);
  ASSERT_EQ(image.height_px, 480U);
  for (int y = 0; y < 480; ++y) {
    const int screen_y = y * 200 / 480;
    for (int x = 0; x < 640; ++x) {
      const int screen_x = x / 2;
      const Picture& base = bases[static_cast<std::size_t>((screen_y / 100) * 2 + screen_x / 160)];
      const int fx = screen_x % 160;
      const int fy = screen_y % 100;
      const std::uint8_t index = fx < base.width_px && fy < base.height_rows ? base.at(fx, fy) : 0;
      const auto c = colour::standard_palette[index];
      const unsigned char* p = &image.rgb[static_cast<std::size_t>(y * 640 + x) * 3];
      ASSERT_TRUE(p[0] == c.red && p[1] == c.green && p[2] == c.blue) << x << "," << y;
    }
  }
}

TEST_F(TivalPicTest, AnyImageBecomesAFullPictureFile) {
  // A 300 x 100 gradient: scaled to the quarter, padded, mapped onto the palette.
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 255 / 299), 90, 200});
  }
  const fs::path photo = dir_ / "photo.png";
  write_png(photo, pictures::RgbImage{300, 100, rgb});
  ASSERT_EQ(tool({"make", photo, photo, "-o", dir_ / "p", "--fit", "crop"}), 0);
  ASSERT_EQ(tool({"make", photo, photo, "-o", dir_ / "q"}), 0);
  const auto padded = decode_independently(read_bytes(dir_ / "q"), 7);
  EXPECT_EQ(padded.at(80, 0), 0) << "padded with black above a wide image";
  EXPECT_NE(padded.at(80, 50), 0);
  std::string out;
  EXPECT_EQ(tool({"check", dir_ / "p", dir_ / "q"}, &out), 0) << out;
}

TEST_F(TivalPicTest, TheDemoSetIsStableAndShows) {
  ASSERT_EQ(tool({"demo", dir_ / "one"}), 0);
  ASSERT_EQ(tool({"demo", dir_ / "two"}), 0);
  FakePlatform fake;
  fake.install();
  for (int k = 0; k < 4; ++k) {
    const std::string name = "tival.gr" + std::to_string(k);
    const auto bytes = read_bytes(dir_ / "one" / name);
    EXPECT_EQ(bytes, read_bytes(dir_ / "two" / name)) << name;
    std::string out;
    EXPECT_EQ(tool({"check", dir_ / "one" / name}, &out), 0) << out;
    // And the system loads it.
    fake.files.put(name, bytes);
    graphics::set_data_area(graphics::image_store().span());
    EXPECT_FALSE(exit_status_of(
        [&] { graphics::load_memory_image(services::String::literal(name), 0, true); }));
    graphics::reset_data_area();
    EXPECT_TRUE(std::equal(bytes.begin() + 7, bytes.end(), graphics::image_store().bytes.begin()));
    // Base and alternate differ, or nothing would blink.
    EXPECT_NE(decode_independently(bytes, 7).pixels, decode_independently(bytes, 7 + 8'004).pixels);
  }
  ASSERT_EQ(tool({"wall", dir_ / "one", "-o", dir_ / "wall.png"}), 0);
  EXPECT_TRUE(fs::exists(dir_ / "wall.png"));
}

TEST_F(TivalPicTest, PhotosComeOutUpright) {
  // Four blocks of palette colours, 160 x 120 (the quarter's look, so no padding).
  const std::array<std::uint8_t, 4> colours{4, 2, 1, 14};  // TL, TR, BL, BR
  pictures::RgbImage upright{160, 120, {}};
  for (std::size_t y = 0; y < 120; ++y) {
    for (std::size_t x = 0; x < 160; ++x) {
      const auto c = colour::standard_palette[colours[(y / 60) * 2 + x / 80]];
      upright.rgb.insert(upright.rgb.end(), {c.red, c.green, c.blue});
    }
  }
  write_jpeg_orientation_6(dir_ / "phone.jpg", upright);
  ASSERT_EQ(read_png(dir_ / "phone.jpg").width_px, 120U) << "stored on its side";
  ASSERT_EQ(
      tool({"make", dir_ / "phone.jpg", dir_ / "phone.jpg", "-o", dir_ / "p", "--dither", "none"}),
      0);
  const Picture frame = decode_independently(read_bytes(dir_ / "p"), 7);
  EXPECT_EQ(frame.at(40, 25), colours[0]);
  EXPECT_EQ(frame.at(120, 25), colours[1]);
  EXPECT_EQ(frame.at(40, 75), colours[2]);
  EXPECT_EQ(frame.at(120, 75), colours[3]);
}

TEST_F(TivalPicTest, AWideGamutProfileGivesTheRightColours) {
  // 192 colours of a cube in blocks of 10 x 10, stored in Display P3 with its profile.
  const auto colour_of = [](std::size_t block) {
    const auto level = [](std::size_t l) { return static_cast<std::uint8_t>(l * 51); };
    return platform::Rgb{level(block % 6), level(block / 6 % 6), level(block / 36 % 6)};
  };
  pictures::RgbImage grid{160, 120, {}};
  for (std::size_t y = 0; y < 120; ++y) {
    for (std::size_t x = 0; x < 160; ++x) {
      const auto c = colour_of((y / 10) * 16 + x / 10);
      grid.rgb.insert(grid.rgb.end(), {c.red, c.green, c.blue});
    }
  }
  const pictures::RgbImage stored = write_png_in_p3(dir_ / "p3.png", grid);
  ASSERT_EQ(tool({"make", dir_ / "p3.png", dir_ / "p3.png", "-o", dir_ / "p", "--dither", "none"}),
            0);
  const Picture frame = decode_independently(read_bytes(dir_ / "p"), 7);
  int checked = 0;
  int wrong_if_raw = 0;  // colours that the stored numbers, taken as sRGB, would get wrong
  for (std::size_t block = 0; block < 192; ++block) {
    const auto c = colour_of(block);
    const std::uint8_t expected = pictures::nearest_index(c);
    // Only colours whose nearest palette colour a rounding step cannot change.
    bool robust = true;
    for (int d : {-4, 4}) {
      const auto moved = [d](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(v + d, 0, 255));
      };
      for (int channel = 0; channel < 3; ++channel) {
        platform::Rgb near = c;
        std::uint8_t& v = channel == 0 ? near.red : channel == 1 ? near.green : near.blue;
        v = moved(v);
        robust = robust && pictures::nearest_index(near) == expected;
      }
    }
    if (!robust) continue;
    ++checked;
    const std::size_t bx = block % 16 * 10 + 5;
    const std::size_t by = block / 16 * 10 + 5;
    const std::uint8_t* raw = &stored.rgb[(by * 160 + bx) * 3];
    if (pictures::nearest_index({raw[0], raw[1], raw[2]}) != expected) ++wrong_if_raw;
    EXPECT_EQ(frame.at(static_cast<int>(bx), static_cast<int>(by * 100 / 120)), expected)
        << "colour (" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
  }
  EXPECT_GE(checked, 50);
  EXPECT_GE(wrong_if_raw, 10) << "the colours would not show a missing conversion";
}

// A photo of today's largest phones: a 16320 x 12240 baseline JPEG converts in bounded
// memory, the decoder shrinking it while it reads.
TEST_F(TivalPicTest, A200MegapixelPhotoConvertsInBoundedMemory) {
  pictures::RgbImage small{160, 120, {}};
  for (std::size_t i = 0; i < 160 * 120; ++i) {
    const auto c = colour::standard_palette[(i / 40) % 16];
    small.rgb.insert(small.rgb.end(), {c.red, c.green, c.blue});
  }
  const fs::path photo = dir_ / "phone.jpg";
  write_enlarged_jpeg(photo, small, 102);
  ASSERT_EQ(read_png(photo).width_px, 16'320U);
  TempDirectory usage;
  const ToolRun run = run_measured({"make", photo.string(), "-o", (dir_ / "tival.gr0").string()},
                                   usage.path() / "u");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_GT(run.peak_kb, 0) << "not measured";
  EXPECT_LT(run.peak_kb, 100 * 1024 * sanitizer_factor);
  EXPECT_EQ(read_bytes(dir_ / "tival.gr0").size(), 16'015U);
}

// The HEIC with the size of its thumbnail (the second size property, the image's
// being the first) made to claim width x height pixels.
void claim_thumbnail_size(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> heic = read_bytes(path);
  const std::string_view box("ispe");
  int seen = 0;
  for (std::size_t i = 0; i + 16 <= heic.size(); ++i) {
    if (!std::equal(box.begin(), box.end(), heic.begin() + static_cast<std::ptrdiff_t>(i)))
      continue;
    if (++seen < 2) continue;
    for (int b = 0; b < 4; ++b) {
      heic[i + 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(width >> (24 - 8 * b));
      heic[i + 12 + static_cast<std::size_t>(b)] =
          static_cast<std::uint8_t>(height >> (24 - 8 * b));
    }
    write_bytes(path, heic);
    return;
  }
  ADD_FAILURE() << "no thumbnail size in " << path;
}

// A HEIC over its format's limit (here 27 or 30 megapixels) is read through the
// thumbnail the file stores, as phones store one, when it holds what the quarter keeps
// of the whole image (320 pixels across a 4:3 image, 288 x 240 of a 6:5 one): only the
// thumbnail is decoded. Otherwise the limit refuses it before decoding, saying why the
// thumbnail could not stand in.
TEST_F(TivalPicTest, AHeicOverItsLimitIsReadThroughItsStoredThumbnail) {
  const std::array<std::uint8_t, 4> colours{4, 2, 1, 14};  // TL, TR, BL, BR
  const auto quarters = [&](std::size_t w, std::size_t h) {
    pictures::RgbImage small{w, h, {}};
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const auto c = colour::standard_palette[colours[(y * 2 / h) * 2 + x * 2 / w]];
        small.rgb.insert(small.rgb.end(), {c.red, c.green, c.blue});
      }
    }
    return small;
  };
  struct Case {
    const char* name = "";
    std::size_t small_w = 100;    // 100 (x 75, times 60) or 120 (x 100, times 50): the whole image
    int thumbnail_box = 0;        // 0: none
    std::uint32_t claimed_w = 0;  // the thumbnail's size made to claim this, when set
    std::uint32_t claimed_h = 0;
    const char* says = "";  // empty: converts
  };
  const Case cases[] = {
      {"a thumbnail of 320 x 240", 100, 320},
      {"no thumbnail",
       100,
       0,
       0,
       0,
       "6000 x 4500 pixels, more than the 25 megapixels tival-pic reads of a HEIC image that "
       "stores no thumbnail to read instead"},
      {"a thumbnail of 160 x 120, too small",
       100,
       160,
       0,
       0,
       "more than the 25 megapixels tival-pic reads of a HEIC image, and the thumbnail it "
       "stores, 160 x 120 pixels, is smaller than the 320 x 240 it would need to read "
       "instead"},
      {"a thumbnail of 288 x 240 of a 6:5 image", 120, 288},
      {"a thumbnail of 286 x 238 of a 6:5 image, too small",
       120,
       286,
       0,
       0,
       "6000 x 5000 pixels, more than the 25 megapixels tival-pic reads of a HEIC image, and "
       "the thumbnail it stores, 286 x 238 pixels, is smaller than the 288 x 240 it would need"},
      {"a thumbnail claiming 5600 x 4666 pixels",
       120,
       288,
       5600,
       4666,
       "more than the 25 megapixels tival-pic reads of a HEIC image, and the thumbnail it "
       "stores, 5600 x 4666 pixels, is over that limit too"},
      {"a thumbnail claiming 2516582800 x 332 pixels",
       120,
       288,
       2'516'582'800U,
       332,
       "phone.heic: the HEIC image holds a picture of 2516582800 x 332 pixels, more than its "
       "decoder reads"},
  };
  for (const Case& c : cases) {
    const fs::path photo = dir_ / "phone.heic";
    const fs::path out = dir_ / "tival.gr0";
    fs::remove(out);
    const bool six_by_five = c.small_w == 120;  // 6000 x 5000, else 6000 x 4500
    write_enlarged_heic(
        photo, quarters(c.small_w, six_by_five ? 100 : 75), six_by_five ? 50 : 60, c.thumbnail_box);
    if (c.claimed_w != 0) claim_thumbnail_size(photo, c.claimed_w, c.claimed_h);
    TempDirectory usage;
    const ToolRun run = run_measured(
        {"make", photo.string(), "-o", out.string(), "--dither", "none"}, usage.path() / "u");
    if (std::string_view(c.says).empty()) {
      ASSERT_EQ(run.status, 0) << c.name << ": " << run.output;
      const Picture frame = decode_independently(read_bytes(out), 7);
      EXPECT_EQ(frame.at(40, 25), colours[0]) << c.name;
      EXPECT_EQ(frame.at(120, 25), colours[1]) << c.name;
      EXPECT_EQ(frame.at(40, 75), colours[2]) << c.name;
      EXPECT_EQ(frame.at(120, 75), colours[3]) << c.name;
    } else {
      EXPECT_EQ(run.status, 1) << c.name;
      EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << ": " << run.output;
      EXPECT_FALSE(fs::exists(out)) << c.name;
    }
    // Decoding the whole image would take about 250 MB.
    EXPECT_GT(run.peak_kb, 0) << "not measured";
    EXPECT_LT(run.peak_kb, 100 * 1024 * sanitizer_factor) << c.name;
  }
}

class SetTest : public TivalPicTest {
 protected:
  // Eight distinct images, each a different palette pattern.
  std::vector<std::string> images(std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
      paths.push_back(
          png_of(pattern(160, 100, static_cast<int>(i) + 2), "image" + std::to_string(i) + ".png"));
    }
    return paths;
  }
};

TEST_F(SetTest, FourOrEightImagesGiveWhatMakeGivesForEachQuarter) {
  const auto eight = images(8);
  struct Case {
    const char* name;
    std::size_t count;
  };
  for (const Case c : {Case{"four", 4}, Case{"eight", 8}}) {
    const fs::path show = dir_ / c.name;
    fs::create_directory(show);
    std::vector<std::string> arguments{"set"};
    arguments.insert(arguments.end(), eight.begin(), eight.begin() + static_cast<long>(c.count));
    arguments.insert(arguments.end(), {"-o", show.string(), "--dither", "ordered"});
    std::string out;
    ASSERT_EQ(tool(arguments, &out), 0) << c.name << ": " << out;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string base = c.count == 4 ? eight[k] : eight[2 * k];
      const std::string alternate = c.count == 4 ? eight[k] : eight[2 * k + 1];
      std::vector<std::string> make{"make", base};
      if (c.count == 8) make.push_back(alternate);
      const fs::path made = dir_ / ("made" + std::to_string(k));
      make.insert(make.end(), {"-o", made.string(), "--dither", "ordered", "--force"});
      ASSERT_EQ(tool(make), 0);
      EXPECT_EQ(read_bytes(show / ("tival.gr" + std::to_string(k))), read_bytes(made))
          << c.name << ", quarter " << k;
    }
  }
  // With no -o, the current folder.
  std::string out;
  EXPECT_EQ(tool({"set", eight[0], eight[1], eight[2], eight[3]}, &out, dir_), 0) << out;
  EXPECT_EQ(read_bytes(dir_ / "tival.gr2"), read_bytes(dir_ / "four" / "tival.gr2"));
}

TEST_F(SetTest, AFailureOnTheThirdImageLeavesTheFolderAsItWas) {
  auto paths = images(4);
  write_bytes(dir_ / "cut.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
  paths[2] = (dir_ / "cut.png").string();
  struct Case {
    const char* name;
    bool existing;  // a set there already, replaced with --force
  };
  for (const Case c : {Case{"empty", false}, Case{"replaced", true}}) {
    const fs::path show = dir_ / c.name;
    fs::create_directory(show);
    if (c.existing) {
      ASSERT_EQ(tool({"demo", show}), 0);
    }
    const auto listing = [&] {
      std::map<std::string, std::vector<std::uint8_t>> files;
      for (const auto& entry : fs::directory_iterator(show))
        files[entry.path().filename()] = read_bytes(entry.path());
      return files;
    };
    const auto before = listing();
    std::string out;
    EXPECT_EQ(tool({"set", paths[0], paths[1], paths[2], paths[3], "-o", show, "--force"}, &out), 1)
        << c.name;
    EXPECT_NE(out.find("cut.png"), std::string::npos) << out;
    EXPECT_EQ(listing(), before) << c.name;
  }
}

TEST_F(SetTest, AWriteThatFailsPartWayKeepsTheSetItHad) {
  // The third file is a link into a folder that does not exist: the first two are written
  // beside their targets before it fails, and must not replace them.
  ASSERT_EQ(tool({"demo", dir_}), 0);
  std::map<int, std::vector<std::uint8_t>> before;
  for (int k : {0, 1, 3}) before[k] = read_bytes(dir_ / ("tival.gr" + std::to_string(k)));
  fs::remove(dir_ / "tival.gr2");
  fs::create_symlink("nowhere/tival.gr2", dir_ / "tival.gr2");
  const auto paths = images(4);
  std::string out;
  EXPECT_EQ(tool({"set", paths[0], paths[1], paths[2], paths[3], "-o", dir_, "--force"}, &out), 1);
  EXPECT_NE(out.find("tival.gr2: cannot write in the folder"), std::string::npos) << out;
  for (const auto& [k, bytes] : before) {
    EXPECT_EQ(read_bytes(dir_ / ("tival.gr" + std::to_string(k))), bytes) << k;
  }
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

}  // namespace
}  // namespace tival::testing
