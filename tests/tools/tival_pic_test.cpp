#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "colour/palette.h"
#include "files.h"
#include "graphics/image_store.h"
#include "graphics/loader.h"
#include "graphics/picture_file.h"
#include "image_io.h"
#include "pictures/demo.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "support/temp_directory.h"
#include "tools/image_files.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

// Runs tival-pic with the arguments (in the folder, when given); its exit status.
int tool(const std::vector<std::string>& arguments, std::string* output = nullptr,
         const fs::path& folder = {}) {
  std::vector<std::string> argv{TIVAL_PIC_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ChildRun run = run_child(argv, {folder});
  if (output != nullptr) *output = run.output;
  return run.signal == 0 ? run.status : -1;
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
  void SetUp() override { pic::start_image_library("tool_tests"); }

  // A PNG of the picture in the palette's colours.
  fs::path png_of(const Picture& picture, const std::string& name) {
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : picture.pixels) {
      const auto c = colour::standard_palette[index];
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    fs::path path = dir_ / name;
    write_png(path,
              pictures::RgbImage{static_cast<std::size_t>(picture.width_px),
                                 static_cast<std::size_t>(picture.height_rows),
                                 rgb});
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
                   "\"Bad file mode\": the file is cut short: the header declares 16008 payload "
                   "bytes, but the file holds only 10000",
                   1},
        // The show reads no more than the store holds: a larger length is played.
        BrokenCase{"DeclaredMoreThanTheStore",
                   edited(6, 0x4E),
                   "declares 20104 payload bytes; the show reads the first 16008",
                   0},
        BrokenCase{"DeclaredMoreThanTheStoreAndCut",
                   [] {
                     auto b = edited(6, 0x4E);
                     b.resize(9'000);
                     return b;
                   }(),
                   "declares 20104 payload bytes, of which the show reads 16008, but the file "
                   "holds only 8993",
                   1},
        BrokenCase{"TooWideForItsQuarter", edited(7, 161), "\"Illegal function call\": the base frame is 161 x 100 pixels and does not fit its quarter", 1},
        BrokenCase{
            "ZeroHeight", edited(7 + 8'004 + 2, 0), "width and height must be at least 1", 1},
        BrokenCase{"WidthMinus32768", edited(8, 0x80, edited(7, 0)), "\"Overflow\"", 1},
        BrokenCase{"BytesAfterThePayload",
                   [] {
                     auto b = good();
                     b.insert(b.end(), 10, 0xAA);
                     return b;
                   }(),
                   "10 bytes after the payload are ignored",
                   0},
        // The show draws what the file loaded before left in the store.
        BrokenCase{"OnlyTheBaseFrame",
                   memory_image(encode_record(pattern(160, 100, 1))),
                   "note: the alternate frame is not in the file",
                   0}),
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

// The image library and the libraries below it are loaded only by a command that reads
// or writes an image.
TEST_F(TivalPicTest, TheImageLibraryIsLoadedOnlyForImages) {
  ASSERT_EQ(tool({"demo", dir_}), 0);
  struct Case {
    std::vector<std::string> arguments;
    bool loads;
  };
  const Case cases[] = {{{"--help"}, false},
                        {{"--version"}, false},
                        {{"make", "--help"}, false},
                        {{"check", dir_}, false},
                        {{"demo", dir_ / "again"}, false},
                        {{"wall", dir_, "-o", dir_ / "wall.png"}, true}};
  for (const Case& c : cases) {
    std::string command = "LD_DEBUG=files " TIVAL_PIC_BINARY;
    for (const auto& argument : c.arguments) command += " '" + argument + "'";
    command += " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
    EXPECT_EQ(text.find("libvips") != std::string::npos, c.loads) << c.arguments.front();
  }
}

TEST_F(TivalPicTest, AReplacedFileKeepsItsPermissions) {
  struct Case {
    const char* name;
    fs::perms perms;
  };
  const Case cases[] = {{"private", fs::perms::owner_read | fs::perms::owner_write},
                        {"shared",
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read}};
  ASSERT_EQ(tool({"demo", dir_}), 0);
  for (const Case& c : cases) {
    const fs::path target = dir_ / (std::string(c.name) + ".png");
    write_bytes(target, {1, 2, 3});
    fs::permissions(target, c.perms);
    ASSERT_EQ(tool({"wall", dir_, "-o", target, "--force"}), 0) << c.name;
    EXPECT_EQ(fs::status(target).permissions(), c.perms) << c.name;
    EXPECT_GT(fs::file_size(target), 3U) << c.name;
  }
}

TEST_F(TivalPicTest, NumbersAreWholeAndWithinTheirRange) {
  ASSERT_EQ(tool({"demo", dir_}), 0);
  struct Case {
    const char* option;
    const char* value;
    int status;
  };
  const Case cases[] = {
      {"--scale", "2x", 2},
      {"--scale", "2.5", 2},
      {"--scale", "0", 2},
      {"--scale", "17", 2},
      {"--scale", "99999999999", 2},
      {"--blinks", "-1", 2},
      {"--blinks", "0", 2},
      {"--seconds", "0.5", 2},
      {"--blinks", " 5", 2},
      {"--blinks", "5 ", 2},
      {"--blinks", "+5", 2},
      {"--scale", "1", 0},
      {"--blinks", "1", 0},
      {"--seconds", "1", 0},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(tool({"record", dir_, "-o", dir_ / "show.gif", "--force", c.option, c.value}, &out),
              c.status)
        << c.option << " " << c.value << ": " << out;
  }
}

}  // namespace
}  // namespace tival::testing

namespace tival::testing {
namespace {

// One run of the tool: its status, everything it printed, and what it cost.
struct ToolRun {
  int status = -1;
  std::string output;
  double cpu_s = 0;
  long peak_kb = 0;
};

// Runs tival-pic with the arguments through `sh -c 'PREFIX exec time tival-pic ARGS'`, so
// a prefix can set limits for the tool alone. GNU time measures it: a child forked from
// this (large) test process would count the test's memory as its own.
ToolRun run_measured(const std::vector<std::string>& arguments, const fs::path& usage_file,
                     const std::string& prefix = "") {
  std::string command = prefix + " exec /usr/bin/time -f '%M %U %S' -o '" + usage_file.string() +
                        "' " TIVAL_PIC_BINARY;
  for (const auto& argument : arguments) command += " '" + argument + "'";
  const ChildRun child = run_shell(command);
  ToolRun run;
  run.output = child.output;
  run.status = child.status;
  // GNU time writes "Command exited with non-zero status N" first when it is not 0.
  std::ifstream usage(usage_file);
  std::string line;
  std::string last;
  while (std::getline(usage, line)) last = line;
  double user_s = 0;
  double system_s = 0;
  std::istringstream(last) >> run.peak_kb >> user_s >> system_s;
  run.cpu_s = user_s + system_s;
  fs::remove(usage_file);
  return run;
}

std::uint32_t crc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A GIF whose screen and only image claim width x height pixels, with one code of data.
std::vector<std::uint8_t> gif_header_claiming(std::uint16_t width, std::uint16_t height) {
  const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  return {'G',  'I', 'F',  '8',  '9', 'a',       lo(width), hi(width),  lo(height), hi(height),
          0x80, 0,   0,    0,    0,   0,         255,       255,        255,  // two colours
          0x2C, 0,   0,    0,    0,   lo(width), hi(width), lo(height), hi(height), 0,
          2,    2,   0x4C, 0x01, 0,  // LZW data
          0x3B};
}

// A PNG whose header claims width x height grey pixels, with a few bytes of data.
std::vector<std::uint8_t> png_header_claiming(std::uint32_t width, std::uint32_t height,
                                              bool interlaced = false) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put_be32(png, crc32(typed));
  };
  std::vector<std::uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(),
                {8, 2, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});  // 8-bit RGB
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});  // the start of a zlib stream
  chunk("IEND", {});
  return png;
}

struct FaultCase {
  const char* name;
  std::vector<std::string> arguments;  // "@" stands for the test's folder
  std::string says;                    // in the one line printed
  std::string prefix;                  // shell words before the tool
  int status;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

// The sanitizers' shadow memory and checks make the tool larger and slower.
#ifdef TIVAL_SANITIZED
constexpr int sanitizer_factor = 4;
#else
constexpr int sanitizer_factor = 1;
#endif

class FaultTest : public TivalPicTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  TempDirectory temp_usage_;  // apart from the folder under test, which must not change

  void SetUp() override {
    TivalPicTest::SetUp();
    fs::create_directory(dir_ / "folder");
    for (int k = 0; k < 4; ++k) {
      write_bytes(dir_ / "folder" / ("tival.gr" + std::to_string(k)), picture_file(k));
    }
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
    fs::create_directory(dir_ / "missing");
    fs::create_directory(dir_ / "shortpic");
    for (int k = 0; k < 4; ++k) {
      const std::string name = "tival.gr" + std::to_string(k);
      if (k != 2) write_bytes(dir_ / "missing" / name, picture_file(k));
      auto bytes = picture_file(k);
      if (k == 1) bytes.resize(100);
      write_bytes(dir_ / "shortpic" / name, bytes);
    }
    write_bytes(dir_ / "short.gr0", {0xFD, 0, 0});
    write_bytes(dir_ / "bomb.png", png_header_claiming(26'000, 26'000));
    // 81 megapixels, within the limit of PNG but not of one decoded whole.
    write_bytes(dir_ / "interlaced-bomb.png", png_header_claiming(9'000, 9'000, true));
    // A 54-byte BMP header claiming 26000 x 26000 pixels of 24 bits.
    std::vector<std::uint8_t> bmp{'B', 'M', 54, 0,    0,    0, 0, 0,    0,    0, 54, 0, 0, 0,  40,
                                  0,   0,   0,  0x90, 0x65, 0, 0, 0x90, 0x65, 0, 0,  1, 0, 24, 0};
    bmp.resize(54, 0);
    write_bytes(dir_ / "bomb.bmp", bmp);
    // A photo-like PNG with real data to cut short and to damage.
    pictures::RgbImage noise{300, 200, {}};
    for (std::size_t i = 0; i < 300 * 200 * 3; ++i) {
      noise.rgb.push_back(static_cast<std::uint8_t>((i * 2654435761U) >> 13));
    }
    write_png(dir_ / "good.png", noise);
    auto png = read_bytes(dir_ / "good.png");
    write_bytes(dir_ / "truncated.png",
                {png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)});
    png[png.size() / 2] ^= 0x55;
    write_bytes(dir_ / "corrupt.png", png);
    write_png(dir_ / "tall.png", solid(1, 67'109, {170, 0, 0}));
    write_bytes(dir_ / "existing.gr0", picture_file(4));
    // A text that the image library reads as a matrix of numbers: no image of ours.
    const std::string matrix = "2 2\n1 2\n3 4\n";
    write_bytes(dir_ / "numbers.txt", {matrix.begin(), matrix.end()});
    fs::create_directory(dir_ / "tival.gr2");  // a demo set cannot be written here
    write_jpeg(dir_ / "photo.jpg", noise);
    const auto jpeg = read_bytes(dir_ / "photo.jpg");
    write_bytes(dir_ / "cut.jpg",
                {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)});
    write_bytes(dir_ / "photo.gr1", read_bytes(dir_ / "good.png"));
    // Encoded once for all the rows: the encoder is slow.
    static const std::vector<std::uint8_t> heic = [&] {
      write_heic(dir_ / "photo.heic", noise);
      return read_bytes(dir_ / "photo.heic");
    }();
    write_bytes(dir_ / "photo.heic", heic);
    write_bytes(dir_ / "cut.heic",
                {heic.begin(), heic.begin() + static_cast<std::ptrdiff_t>(heic.size() / 2)});
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>";
    write_bytes(dir_ / "drawing.svg", {svg.begin(), svg.end()});
    write_bytes(dir_ / "bomb.gif", gif_header_claiming(8'000, 8'000));
    fs::create_symlink("loop2", dir_ / "loop1");
    fs::create_symlink("loop1", dir_ / "loop2");
  }
};

TEST_P(FaultTest, OneLineStatusOneAndNothingLost) {
  const FaultCase& c = GetParam();
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) {
    arguments.push_back(argument.starts_with("@") ? (dir_ / argument.substr(1)).string()
                                                  : argument);
  }
  std::set<std::string> names_before;
  for (const auto& entry : fs::directory_iterator(dir_))
    names_before.insert(entry.path().filename());
  const auto existing = read_bytes(dir_ / "existing.gr0");

  const ToolRun run = run_measured(arguments, temp_usage_.path() / "usage", c.prefix);
  EXPECT_EQ(run.status, c.status) << run.output;
  // Names are shown, never obeyed: no control character but the line's end.
  EXPECT_TRUE(std::none_of(run.output.begin(), run.output.end(), [](char ch) {
    return (static_cast<unsigned char>(ch) < 0x20 && ch != '\n') || ch == 0x7F;
  })) << run.output;
  if (c.status != 0) {
    // A usage error adds the line that points to the help.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), c.status == 2 ? 2 : 1)
        << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    std::set<std::string> names_after;
    for (const auto& entry : fs::directory_iterator(dir_))
      names_after.insert(entry.path().filename());
    EXPECT_EQ(names_after, names_before) << "a file was left behind or removed";
  }
  EXPECT_EQ(read_bytes(dir_ / "existing.gr0"), existing);
  // Generous bounds, to catch a decoder that reads a bomb, not to time the tool.
  EXPECT_LT(run.cpu_s, 5.0 * sanitizer_factor);
  EXPECT_GT(run.peak_kb, 0) << "not measured";
  EXPECT_LT(run.peak_kb, 200 * 1024 * sanitizer_factor);
}

// Writes past 8 KiB fail with "File too large" instead of killing the tool.
const std::string limit_8k = "trap '' XFSZ; ulimit -f 8;";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Inputs, FaultTest,
    ::testing::Values(
        FaultCase{"Directory", {"show", "@folder", "-o", "@out.png"}, "folder: is a directory", "", 1},
        FaultCase{"DirectoryAsImage", {"make", "@folder", "@folder", "-o", "@out"}, "is a directory", "", 1},
        FaultCase{"DevZero", {"show", "/dev/zero", "-o", "@out.png"}, "/dev/zero: is a device", "", 1},
        FaultCase{"DevZeroAsImage", {"make", "/dev/zero", "/dev/zero", "-o", "@out"}, "not a regular file", "", 1},
        FaultCase{"Fifo", {"check", "@fifo"}, "fifo: is a pipe", "", 1},
        FaultCase{"FifoAsImage", {"make", "@fifo", "@fifo", "-o", "@out"}, "not a regular file", "", 1},
        FaultCase{"MissingFile", {"make", "@none.png", "@none.png", "-o", "@out"}, "none.png: No such file", "", 1},
        FaultCase{"ShortFile", {"show", "@short.gr0", "-o", "@out.png"}, "fewer than the 7 of its header", "", 1},
        FaultCase{"TruncatedPng", {"make", "@truncated.png", "@good.png", "-o", "@out"}, "truncated.png: ", "", 1},
        FaultCase{"CorruptPng", {"make", "@good.png", "@corrupt.png", "-o", "@out"}, "corrupt.png: ", "", 1},
        FaultCase{"TextOfNumbers", {"make", "@good.png", "@numbers.txt", "-o", "@out"}, "numbers.txt: not an image tival-pic reads", "", 1},
        FaultCase{"SizeBomb", {"make", "@bomb.png", "@bomb.png", "-o", "@out"}, "26000 x 26000 pixels, more than the 100 megapixels", "", 1},
        FaultCase{"BmpSizeBomb", {"make", "@bomb.bmp", "@bomb.bmp", "-o", "@out"}, "bomb.bmp: ", "", 1},
        FaultCase{"TallStripCropped", {"make", "@tall.png", "@tall.png", "--fit", "crop", "-o", "@tall.gr0"}, "", "", 0},
        FaultCase{"CheckToAFullOutput", {"check", "@folder"}, "standard output", "exec >/dev/full;", 1},
        FaultCase{"DemoOverAFile", {"demo", "@"}, "tival.gr2: exists already", "", 1},
        FaultCase{"DemoPartWay", {"demo", "@", "--force"}, "tival.gr2: is a directory", "", 1},
        FaultCase{"LongestOutputName", {"show", "@folder/tival.gr0", "-o", "@" + std::string(251, 'x') + ".png"}, "", "", 0},
        FaultCase{"UnwritableFolder", {"make", "@good.png", "@good.png", "-o", "/proc/tival.gr0"}, "cannot write in the folder /proc", "", 1},
        FaultCase{"DevFull", {"make", "@good.png", "@good.png", "-o", "/dev/full", "--force"}, "/dev/full: No space left on device", "", 1},
        FaultCase{"WallToDevFull", {"wall", "@folder", "-o", "/dev/full", "--force"}, "/dev/full", "", 1},
        FaultCase{"RecordMissingFile", {"record", "@missing", "-o", "@show.gif"}, "missing/tival.gr2: File not found; there is no tival.gr2 in the folder", "", 1},
        FaultCase{"RecordShortFile", {"record", "@shortpic", "-o", "@show.gif"}, "shortpic/tival.gr1: Bad file mode; tival.gr1 in the folder", "", 1},
        FaultCase{"RecordToDevFull", {"record", "@folder", "-o", "/dev/full", "--force"}, "/dev/full: No space left on device", "", 1},
        FaultCase{"CheckAPhoto", {"check", "@photo.jpg"}, "photo.jpg is a JPEG image, not a picture file: make one with tival-pic make ", "", 1},
        FaultCase{"ShowAPngNamedAsPicture", {"show", "@photo.gr1", "-o", "@out.png"}, "photo.gr1 is a PNG image, not a picture file", "", 1},
        FaultCase{"WallOfPhotos", {"wall", "@", "-o", "@out.png"}, "tival.gr0: missing", "", 1},
        FaultCase{"CutJpeg", {"make", "@cut.jpg", "-o", "@out"}, "cut.jpg: the JPEG image is cut short", "", 1},
        FaultCase{"CutPng", {"make", "@truncated.png", "-o", "@out"}, "truncated.png: the PNG image is cut short", "", 1},
        FaultCase{"DamagedPng", {"make", "@corrupt.png", "-o", "@out"}, "corrupt.png: the PNG image is damaged", "", 1},
        FaultCase{"CutHeic", {"make", "@cut.heic", "-o", "@out"}, "cut.heic: the HEIC image is cut short", "", 1},
        FaultCase{"Svg", {"make", "@drawing.svg", "-o", "@out"}, "drawing.svg: not an image tival-pic reads", "", 1},
        FaultCase{"PictureFileAsImage", {"make", "@existing.gr0", "-o", "@out"}, "existing.gr0 is a picture file, not an image", "", 1},
        FaultCase{"InterlacedPngSizeBomb", {"make", "@interlaced-bomb.png", "-o", "@out"}, "9000 x 9000 pixels, more than the 66 megapixels tival-pic reads of an interlaced PNG image", "", 1},
        FaultCase{"GifSizeBomb", {"make", "@bomb.gif", "-o", "@out"}, "8000 x 8000 pixels, more than the 40 megapixels tival-pic reads of a GIF image", "", 1},
        FaultCase{"EscapesInAName", {"make", "@x\x1b]0;PWNED\a\n.png", "-o", "@out"}, "x\\e]0;PWNED\\a\\n.png: No such file", "", 1},
        FaultCase{"EscapesInAnOption", {"make", "@good.png", "-o", "@out", "--\x1b[2K"}, "unknown option --\\e[2K", "", 2},
        FaultCase{"OutputALoopOfLinks", {"make", "@good.png", "-o", "@loop1", "--force"}, "loop1: is a loop of symbolic links; not written", "", 1},
        FaultCase{"OutputAPipeNobodyReads", {"wall", "@folder", "-o", "@fifo"}, "fifo: is a pipe or socket that nobody reads; not written", "", 1},
        FaultCase{"OutputADirectory", {"wall", "@folder", "-o", "@folder", "--force"}, "folder: is a directory; not written", "", 1},
        FaultCase{"SetPartWay", {"set", "@good.png", "@good.png", "@cut.jpg", "@good.png", "-o", "@folder", "--force"}, "cut.jpg: the JPEG image is cut short", "", 1},
        FaultCase{"SetOverAFile", {"set", "@good.png", "@good.png", "@good.png", "@good.png", "-o", "@folder"}, "tival.gr0: exists already", "", 1},
        FaultCase{"FailedGifOverAFile", {"record", "@folder", "-o", "@existing.gr0", "--force"}, "existing.gr0: File too large", limit_8k, 1},
        FaultCase{"FailedWriteOverAFile", {"make", "@good.png", "@good.png", "-o", "@existing.gr0", "--force"}, "existing.gr0: File too large", limit_8k, 1},
        FaultCase{"OutputIsTheInput", {"show", "@existing.gr0", "-o", "@existing.gr0", "--force"}, "existing.gr0: is the input", "", 1},
        FaultCase{"GifOverAPictureFile", {"record", "@folder", "-o", "@folder/tival.gr1", "--force"}, "folder/tival.gr1: is the input", "", 1},
        FaultCase{"FileSizeLimit", {"record", "@folder", "-o", "@show.gif"}, "show.gif: File too large", "ulimit -f 8;", 1},
        FaultCase{"FailedPngOverAFile", {"show", "@folder/tival.gr0", "-o", "@existing.gr0", "--force", "--scale", "8"}, "existing.gr0: File too large", limit_8k, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Memory that runs out is said so, in one line, and nothing is written.
TEST_F(FaultTest, MemoryThatRunsOutIsSaidInWords) {
#ifdef TIVAL_SANITIZED
  GTEST_SKIP() << "the sanitizers cannot start within a limit of address space";
#endif
  struct Case {
    const char* limit_kb;  // below what the image library needs, and below what the wall needs
  };
  for (const Case c : {Case{"60000"}, Case{"150000"}}) {
    const ToolRun run = run_measured(
        {"wall", (dir_ / "folder").string(), "-o", (dir_ / "wall.png").string(), "--scale", "16"},
        temp_usage_.path() / "usage",
        std::string("ulimit -v ") + c.limit_kb + ";");
    EXPECT_EQ(run.status, 1) << c.limit_kb;
    EXPECT_EQ(run.output, "tival-pic: not enough memory to draw the wall\n") << c.limit_kb;
    EXPECT_FALSE(fs::exists(dir_ / "wall.png")) << c.limit_kb;
  }
}

// A signal that ends the tool while it writes a file leaves no temporary file behind,
// and still ends it by that signal.
TEST(WriteFile, ASignalDuringTheWriteLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    int signal_number;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    TempDirectory temp;
    const fs::path target = temp.path() / "big.gif";
    // The signal must come while the file is written: a large file, flushed to the disk,
    // and another attempt when the writer was faster than the signal.
    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      fs::remove(target);
      const pid_t child = ::fork();
      if (child == 0) {
        ::signal(c.signal_number, SIG_DFL);  // as in a shell's foreground
        const std::vector<std::uint8_t> bytes(std::size_t{64} << 20, 0x47);
        try {
          pic::write_file_atomically(target.string(), bytes, false);
        } catch (...) {
          ::_exit(2);
        }
        ::_exit(0);
      }
      bool seen = false;
      while (!seen && ::waitpid(child, &status, WNOHANG) == 0) {
        for (const auto& entry : fs::directory_iterator(temp.path())) {
          seen = seen || entry.path().filename().string().starts_with(".big.gif.");
        }
      }
      if (seen) {
        ::kill(child, c.signal_number);
        ::waitpid(child, &status, 0);
      }
      if (WIFSIGNALED(status)) break;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.name;
    EXPECT_TRUE(fs::is_empty(temp.path())) << c.name << ": a file was left behind";
  }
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

TEST_F(TivalPicTest, CheckWithAFolderFindsTheFourFilesAsTheShowDoes) {
  write_bytes(dir_ / "TIVAL.GR0", picture_file(1));
  write_bytes(dir_ / "Tival.Gr1", picture_file(2));
  write_bytes(dir_ / "tival.gr3", picture_file(3));
  std::string out;
  EXPECT_EQ(tool({"check", dir_}, &out), 1) << out;
  EXPECT_NE(out.find("TIVAL.GR0: shows"), std::string::npos) << out;
  EXPECT_NE(out.find("Tival.Gr1: shows"), std::string::npos) << out;
  EXPECT_NE(out.find("tival.gr2: missing"), std::string::npos) << out;
  EXPECT_NE(out.find("tival.gr3: shows"), std::string::npos) << out;
  write_bytes(dir_ / "tival.GR2", picture_file(4));
  // With no argument: the current folder.
  EXPECT_EQ(tool({"check"}, &out, dir_), 0) << out;
  EXPECT_NE(out.find("./tival.GR2: shows"), std::string::npos) << out;
  // A file larger than any picture file is read only as far as one can reach.
  auto longer = picture_file(5);
  longer.resize(200'000, 0xAA);
  write_bytes(dir_ / "tival.gr3", longer);
  EXPECT_EQ(tool({"check", dir_ / "tival.gr3"}, &out), 0) << out;
  EXPECT_NE(out.find("longer than the 65542 bytes"), std::string::npos) << out;
}

}  // namespace
}  // namespace tival::testing

namespace tival::testing {
namespace {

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

// A name that is a symbolic link is written through, never replaced.
TEST_F(TivalPicTest, LinksAreWrittenThroughAndKept) {
  ASSERT_EQ(tool({"demo", dir_ / "show"}), 0);
  const fs::path picture = dir_ / "show" / "tival.gr0";
  struct Case {
    const char* name;
    std::string points_to;  // relative to the folder
    bool force;
    std::string written;  // the file that receives the PNG, relative to the folder
  };
  const Case cases[] = {
      {"ToAFile", "file.png", true, "file.png"},
      {"ToAFileInAnotherFolder", "sub/deeper.png", true, "sub/deeper.png"},
      {"Dangling", "new.png", false, "new.png"},
      {"ToALink", "to-file.png", true, "file.png"},
  };
  fs::create_directory(dir_ / "sub");
  for (const Case& c : cases) {
    write_bytes(dir_ / "file.png", {1, 2, 3});
    write_bytes(dir_ / "sub" / "deeper.png", {4, 5});
    fs::remove(dir_ / "new.png");
    fs::remove(dir_ / "to-file.png");
    fs::create_symlink("file.png", dir_ / "to-file.png");
    const fs::path link = dir_ / (std::string(c.name) + ".png");
    fs::create_symlink(c.points_to, link);
    std::vector<std::string> arguments{"show", picture, "-o", link};
    if (c.force) arguments.push_back("--force");
    std::string out;
    EXPECT_EQ(tool(arguments, &out), 0) << c.name << ": " << out;
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
    EXPECT_EQ(fs::read_symlink(link), c.points_to) << c.name;
    const auto png = read_bytes(dir_ / c.written);
    EXPECT_GT(png.size(), 100U) << c.name;
    EXPECT_EQ(png[1], 'P') << c.name;
  }
  // Without --force a file behind a link is not replaced.
  std::string out;
  EXPECT_EQ(tool({"show", picture, "-o", dir_ / "ToAFile.png"}, &out), 1);
  EXPECT_NE(out.find("exists already"), std::string::npos) << out;
}

// A link to standard output, and "-", write into what standard output is.
TEST_F(TivalPicTest, StandardOutputIsWrittenIntoNotReplaced) {
  ASSERT_EQ(tool({"demo", dir_ / "show"}), 0);
  fs::create_symlink("/proc/self/fd/1", dir_ / "out.gif");
  struct Case {
    const char* name;
    std::string output;
  };
  const Case cases[] = {{"LinkToFd1", (dir_ / "out.gif").string()}, {"Dash", "-"}};
  for (const Case& c : cases) {
    const fs::path captured = dir_ / (std::string(c.name) + ".gif");
    const std::string command = std::string(TIVAL_PIC_BINARY) + " record '" +
                                (dir_ / "show").string() + "' -o '" + c.output +
                                "' --blinks 2 --force > '" + captured.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.name;
    const auto gif = read_bytes(captured);
    ASSERT_GT(gif.size(), 6U) << c.name;
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a") << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "out.gif"));
  // Through a pipe, every write checked: a reader that goes away is a failure in words.
  const fs::path said = dir_ / "said.txt";
  const std::string command = "{ " + std::string(TIVAL_PIC_BINARY) + " record '" +
                              (dir_ / "show").string() + "' -o - --blinks 100 --scale 16 2>'" +
                              said.string() + "'; echo $? >>'" + said.string() +
                              "'; } | head -c 1 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto text = read_bytes(said);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "tival-pic: standard output: the reader closed the pipe before the end\n1\n");
}

// The folder check loads the four files into one store as the wall does: a frame a
// file lacks is judged by what the files before it left there.
TEST_F(TivalPicTest, CheckOfAFolderJudgesMissingFramesByTheFilesBefore) {
  for (int k = 1; k < 4; ++k) write_bytes(dir_ / ("tival.gr" + std::to_string(k)), picture_file(k));
  // The first file gives only the base frame's header: its rows come from a zero store,
  // its alternate frame has no header at all (zero by zero) when the wall reaches it.
  write_bytes(dir_ / "tival.gr0", memory_image(encode_record(pattern(160, 100, 1))));
  std::string out;
  EXPECT_EQ(tool({"check", dir_}, &out), 0) << out;
  EXPECT_NE(out.find("tival.gr0: note: the alternate frame is not in the file"), std::string::npos)
      << out;
  // A second file that lacks its base frame's header is drawn from the first file's.
  auto header_only = picture_file(2);
  header_only.resize(7 + 2);
  header_only[5] = 2;
  header_only[6] = 0;
  write_bytes(dir_ / "tival.gr1", header_only);
  EXPECT_EQ(tool({"check", dir_}, &out), 0) << out;
  EXPECT_NE(out.find("tival.gr1: note: the base frame is not in the file: the show draws the "
                     "160 x 100 pixels"),
            std::string::npos)
      << out;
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

// A HEIC over its format's limit (here 27 megapixels) is read through the thumbnail the
// file stores, as phones store one, when it is as large as the quarter needs: only the
// thumbnail is decoded. Without one that large, the limit refuses it before decoding.
TEST_F(TivalPicTest, AHeicOverItsLimitIsReadThroughItsStoredThumbnail) {
  const std::array<std::uint8_t, 4> colours{4, 2, 1, 14};  // TL, TR, BL, BR
  pictures::RgbImage small{100, 75, {}};
  for (std::size_t y = 0; y < 75; ++y) {
    for (std::size_t x = 0; x < 100; ++x) {
      const auto c = colour::standard_palette[colours[(y * 2 / 75) * 2 + x * 2 / 100]];
      small.rgb.insert(small.rgb.end(), {c.red, c.green, c.blue});
    }
  }
  struct Case {
    const char* name;
    int thumbnail_box;  // 0: none
    const char* says;   // empty: converts
  };
  const Case cases[] = {
      {"a thumbnail of 320 x 240", 320, ""},
      {"no thumbnail",
       0,
       "6000 x 4500 pixels, more than the 25 megapixels tival-pic reads of a HEIC image that "
       "stores no thumbnail of 320 x 240 pixels to read instead"},
      {"a thumbnail of 160 x 120, too small",
       160,
       "more than the 25 megapixels tival-pic reads of a HEIC image that stores no thumbnail of "
       "320 x 240 pixels"},
  };
  for (const Case& c : cases) {
    const fs::path photo = dir_ / "phone.heic";
    const fs::path out = dir_ / "tival.gr0";
    fs::remove(out);
    write_enlarged_heic(photo, small, 60, c.thumbnail_box);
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

}  // namespace
}  // namespace tival::testing
