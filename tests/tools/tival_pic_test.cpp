#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "demo.h"
#include "graphics/image_store.h"
#include "graphics/loader.h"
#include "graphics/palette.h"
#include "graphics/picture_file.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "support/temp_directory.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

// Runs tival-pic with the arguments; its exit status.
int tool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  std::string command = TIVAL_PIC_BINARY;
  for (const auto& argument : arguments) command += " '" + argument + "'";
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The planar decoding, written here apart from the tool's: bit 7 - x % 8 of byte
// 4 + 4 * B * y + B * plane + x / 8 is the pixel's bit of that plane.
Picture decode_independently(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  const int w = bytes[offset] | (bytes[offset + 1] << 8);
  const int h = bytes[offset + 2] | (bytes[offset + 3] << 8);
  const int b = (w + 7) / 8;
  Picture picture{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h))};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int colour = 0;
      for (int plane = 0; plane < 4; ++plane) {
        const std::uint8_t byte =
            bytes[offset + 4 + static_cast<std::size_t>(4 * b * y + b * plane + x / 8)];
        colour |= ((byte >> (7 - x % 8)) & 1) << plane;
      }
      picture.pixels[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(colour);
    }
  }
  return picture;
}

class TivalPicTest : public ::testing::Test {
 protected:
  // A PNG of the picture in the palette's colours.
  fs::path png_of(const Picture& picture, const std::string& name) {
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : picture.pixels) {
      const auto c = graphics::standard_palette[index];
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    fs::path path = dir_ / name;
    stbi_write_png(
        path.c_str(), picture.width_px, picture.height_rows, 3, rgb.data(), picture.width_px * 3);
    return path;
  }

  TempDirectory temp_;
  const fs::path dir_ = temp_.path();
};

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
  int w = 0;
  int h = 0;
  int n = 0;
  unsigned char* shown = stbi_load((dir_ / "show.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 120);
  for (int y = 0; y < h; ++y) {
    const int source_y = y * 100 / 120;
    for (int x = 0; x < w; ++x) {
      const Picture& frame = x < 160 ? base : alternate;
      const auto c = graphics::standard_palette[frame.at(x % 160, source_y)];
      const unsigned char* p = shown + (y * w + x) * 3;
      ASSERT_TRUE(p[0] == c.red && p[1] == c.green && p[2] == c.blue) << x << "," << y;
    }
  }
  stbi_image_free(shown);
}

TEST_F(TivalPicTest, AnyImageBecomesAFullPictureFile) {
  // A 300 x 100 gradient: scaled to the quarter, padded, mapped onto the palette.
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 255 / 299), 90, 200});
  }
  const fs::path photo = dir_ / "photo.png";
  stbi_write_png(photo.c_str(), 300, 100, 3, rgb.data(), 900);
  ASSERT_EQ(tool({"make", photo, photo, "-o", dir_ / "p", "--fit", "crop"}), 0);
  ASSERT_EQ(tool({"make", photo, photo, "-o", dir_ / "q"}), 0);
  const auto padded = decode_independently(read_bytes(dir_ / "q"), 7);
  EXPECT_EQ(padded.at(80, 0), 0) << "padded with black above a wide image";
  EXPECT_NE(padded.at(80, 50), 0);
  std::string out;
  EXPECT_EQ(tool({"check", dir_ / "p", dir_ / "q"}, &out), 0) << out;
}

struct BrokenCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string says;
  int status;  // 0: it would show all the same
  friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::uint8_t> good() { return picture_file(1); }

std::vector<std::uint8_t> edited(std::size_t at, std::uint8_t value,
                                 std::vector<std::uint8_t> bytes = good()) {
  bytes[at] = value;
  return bytes;
}

class CheckTest : public TivalPicTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(CheckTest, NamesTheFault) {
  const BrokenCase& c = GetParam();
  write_bytes(dir_ / "f", c.bytes);
  std::string out;
  const int status = tool({"check", dir_ / "f"}, &out);
  EXPECT_NE(out.find(c.says), std::string::npos) << out;
  EXPECT_EQ(status, c.status) << out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, CheckTest,
    ::testing::Values(
        BrokenCase{"Good", good(), "shows", 0},
        BrokenCase{"ShortHeader", {0xFD, 0, 0}, "fewer than the 7 of its header", 1},
        BrokenCase{"DeclaredLongerThanTheFile",
                   [] {
                     auto b = good();
                     b.resize(10'007);
                     return b;
                   }(),
                   "declares 16008 payload bytes but the file holds only 10000",
                   1},
        BrokenCase{"TooWideForItsQuarter", edited(7, 161), "does not fit its quarter", 1},
        BrokenCase{
            "ZeroHeight", edited(7 + 8'004 + 2, 0), "width and height must be at least 1", 1},
        BrokenCase{"WidthMinus32768", edited(8, 0x80, edited(7, 0)), "overflows", 1},
        BrokenCase{"BytesAfterThePayload",
                   [] {
                     auto b = good();
                     b.insert(b.end(), 10, 0xAA);
                     return b;
                   }(),
                   "10 bytes after the payload are ignored",
                   0},
        BrokenCase{"OnlyTheBaseFrame",
                   memory_image(encode_record(pattern(160, 100, 1))),
                   "the alternate frame is missing",
                   1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TivalPicTest, CheckTakesTheQuarterFromTheFileName) {
  // A 161-pixel-wide base frame fits the left quarters but not the right ones.
  const auto wide = edited(7, 161);
  write_bytes(dir_ / "TIVAL.GR2", wide);
  write_bytes(dir_ / "tival.gr3", wide);
  std::string out;
  EXPECT_EQ(tool({"check", dir_ / "TIVAL.GR2"}, &out), 0) << out;
  EXPECT_NE(out.find("not 160 x 100"), std::string::npos) << out;
  EXPECT_EQ(tool({"check", dir_ / "tival.gr3"}, &out), 1) << out;
  EXPECT_NE(out.find("does not fit its quarter at (160, 100)"), std::string::npos) << out;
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

TEST_F(TivalPicTest, CommandLineConventions) {
  std::string out;
  EXPECT_EQ(tool({"--help"}, &out), 0);
  EXPECT_NE(out.find("Usage: tival-pic COMMAND"), std::string::npos);
  EXPECT_EQ(tool({"make", "--help"}, &out), 0);
  EXPECT_NE(out.find("--dither"), std::string::npos);
  EXPECT_EQ(tool({"--version"}, &out), 0);
  EXPECT_EQ(tool({}, &out), 2);
  EXPECT_EQ(tool({"paint"}, &out), 2);
  EXPECT_EQ(tool({"make", "a.png"}, &out), 2);
  EXPECT_EQ(tool({"show", "x", "-o", "y", "--scale", "zero"}, &out), 2);
  EXPECT_EQ(tool({"make", "missing.png", "missing.png", "-o", dir_ / "x"}, &out), 1);
  EXPECT_EQ(tool({"check", dir_ / "nothing"}, &out), 1);
  // Never overwrites without --force.
  ASSERT_EQ(tool({"demo", dir_}), 0);
  const auto before = read_bytes(dir_ / "tival.gr0");
  EXPECT_EQ(tool({"demo", dir_}, &out), 1);
  EXPECT_NE(out.find("exists already"), std::string::npos);
  EXPECT_EQ(tool({"demo", dir_, "--force"}), 0);
  EXPECT_EQ(read_bytes(dir_ / "tival.gr0"), before);
}

}  // namespace
}  // namespace tival::testing
