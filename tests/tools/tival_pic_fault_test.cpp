// Hostile inputs and outputs for every command: one line, the status, nothing lost,
// in bounded time and memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>

#include "support/pictures.h"
#include "support/temp_directory.h"
#include "tools/image_files.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

// The CRC that PNG puts at the end of each chunk, worked out bit by bit without a table. It starts
// from all ones and is inverted at the end; a reader that checks it would otherwise reject a chunk
// before it judged the size the header claims.
std::uint32_t crc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    // The subtraction gives all ones when the lowest bit is set and zero when it is not, so the
    // mask applies the polynomial without a branch. It relies on unsigned wraparound, so the
    // operands must stay unsigned.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

// Appends the highest byte first, the order PNG uses for its numbers: 26000 is 0x6590 and goes out
// as 00 00 65 90.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A GIF whose screen and only image claim width x height pixels, with one code of data.
std::vector<std::uint8_t> gif_header_claiming(std::uint16_t width, std::uint16_t height) {
  // GIF stores its sizes low byte first, so 8000, which is 0x1F40, becomes 0x40 then 0x1F.
  const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  // The size stands twice, once for the screen and once for the image, and both must agree so that
  // neither alone decides the outcome. The 0x80 announces a colour table of two entries, the six
  // bytes that follow the header. The whole file is 35 bytes, whatever size it claims.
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
  // Appends one chunk to png, so the calls below must come in file order. The length counts the
  // data alone, but the CRC covers the type and the data, which is why the two are joined in typed
  // first.
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    // Exactly four letters are taken, which leaves out the zero that ends the string.
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put_be32(png, crc32(typed));
  };
  std::vector<std::uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  // With the two sizes before them these five bytes make the 13 that IHDR must have. The last one
  // is the interlace method: 1 spreads the rows over several passes, so the picture cannot simply
  // be decoded from top to bottom.
  header.insert(header.end(),
                {8, 2, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});  // 8-bit RGB
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});  // the start of a zlib stream
  chunk("IEND", {});
  return png;
}

// The JPEG with the size in its frame header (baseline or progressive) made width x
// height: a header that claims more pixels than the data holds.
std::vector<std::uint8_t> jpeg_claiming(std::vector<std::uint8_t> jpeg, std::uint16_t width,
                                        std::uint16_t height) {
  // The search starts after the two bytes that open a JPEG and goes on byte by byte to the first
  // frame marker. The bound keeps the furthest access, i + 8, inside the data.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    // 0xC0 marks a baseline frame and 0xC2 a progressive one. Two bytes of length and one of
    // precision follow the marker, so the height begins at i + 5 and the width at i + 7, both high
    // byte first: a height of 3000 is written as 0x0B 0xB8.
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      return jpeg;
    }
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and the JPEG goes back unchanged.
  ADD_FAILURE() << "no frame header in the JPEG";
  return jpeg;
}

// A lossless WebP whose header claims width x height pixels, with a few bytes of data.
std::vector<std::uint8_t> lossless_webp_claiming(std::uint32_t width, std::uint32_t height) {
  // Each size is stored less one in 14 bits, the width lowest, so 10000 is kept as 9999. Both must
  // lie between 1 and 16384: zero would wrap, and a larger width would run into the bits of the
  // height. The four bits left on top stay zero.
  const std::uint32_t size_bits = (width - 1) | ((height - 1) << 14);
  // 0x2F is the signature byte with which lossless WebP data begins.
  std::vector<std::uint8_t> vp8l{0x2F};
  for (int shift = 0; shift < 32; shift += 8)
    vp8l.push_back(static_cast<std::uint8_t>(size_bits >> shift));
  vp8l.insert(vp8l.end(), {0x00, 0x07, 0x10, 0x11, 0x00});
  const auto le32 = [](std::vector<std::uint8_t>& out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  std::vector<std::uint8_t> webp{'R', 'I', 'F', 'F'};
  // The RIFF size counts what comes after it: 4 bytes of WEBP, 8 of chunk header, the data and its
  // padding. The data here is 1 + 4 + 5 = 10 bytes, which gives 22.
  le32(webp, 4 + 8 + vp8l.size() + vp8l.size() % 2);
  webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  // The chunk's own length leaves the padding out, unlike the RIFF size above.
  le32(webp, vp8l.size());
  webp.insert(webp.end(), vp8l.begin(), vp8l.end());
  // A RIFF chunk must end on an even offset. The 10 bytes used now need no padding, but a change
  // to the data may make them odd.
  if (vp8l.size() % 2 != 0) webp.push_back(0);
  return webp;
}

// One row of the table. The rows fill the fields by position, so a new field belongs at the end
// with a default, as wrapper has, or each row must change. PrintTo makes a failed test show its
// name instead of a dump of the struct.
struct FaultCase {
  const char* name;
  std::vector<std::string> arguments;  // "@" stands for the test's folder
  std::string says;                    // in the one line printed; all of it on success
  std::string prefix;                  // shell words before the tool
  int status;
  std::string wrapper = {};  // a program that runs the tool (strace injecting a signal)
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

// The table's rows and the plain TEST_F at the end share this fixture. SetUp must therefore not
// call GetParam, since a plain test has no parameter.
class FaultTest : public TivalPicTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  TempDirectory temp_usage_;  // apart from the folder under test, which must not change

  // Builds all the inputs for each test, whichever of them its row uses. They have to be in place
  // before the test lists the folder, and a new file must not take a name that a row expects to be
  // absent, such as none.png or tival.gr0.
  void SetUp() override {
    TivalPicTest::SetUp();
    fs::create_directory(dir_ / "folder");
    for (int k = 0; k < 4; ++k) {
      write_bytes(dir_ / "folder" / ("tival.gr" + std::to_string(k)), picture_file(k));
    }
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
    fs::create_directory(dir_ / "missing");
    fs::create_directory(dir_ / "shortpic");
    // One loop fills two shows: missing lacks its third file, and shortpic has a second file of
    // 100 bytes, far fewer than its header declares.
    for (int k = 0; k < 4; ++k) {
      const std::string name = "tival.gr" + std::to_string(k);
      if (k != 2) write_bytes(dir_ / "missing" / name, picture_file(k));
      auto bytes = picture_file(k);
      if (k == 1) bytes.resize(100);
      write_bytes(dir_ / "shortpic" / name, bytes);
    }
    write_bytes(dir_ / "short.gr0", {0xFD, 0, 0});
    // 26000 x 26000 is 676 megapixels, about 2 GB if decoded as RGB, from a file of a few dozen
    // bytes. The tool has to refuse it by its header.
    write_bytes(dir_ / "bomb.png", png_header_claiming(26'000, 26'000));
    // 81 megapixels, within the limit of PNG but not of one decoded whole.
    write_bytes(dir_ / "interlaced-bomb.png", png_header_claiming(9'000, 9'000, true));
    // A 54-byte BMP header claiming 26000 x 26000 pixels of 24 bits.
    std::vector<std::uint8_t> bmp{'B', 'M', 54, 0,    0,    0, 0, 0,    0,    0, 54, 0, 0, 0,  40,
                                  0,   0,   0,  0x90, 0x65, 0, 0, 0x90, 0x65, 0, 0,  1, 0, 24, 0};
    // The 30 bytes spelled out end with the 24 bits for each pixel; the rest of the header,
    // beginning with the compression, is zero. 0x90 0x65 is 26000, low byte first.
    bmp.resize(54, 0);
    write_bytes(dir_ / "bomb.bmp", bmp);
    // A photo-like PNG with real data to cut short and to damage.
    pictures::RgbImage noise{300, 200, {}};
    // The multiplication scatters the values, so the picture compresses badly and its middle falls
    // well inside the image data, yet it is the same on each run.
    for (std::size_t i = 0; i < 300 * 200 * 3; ++i) {
      noise.rgb.push_back(static_cast<std::uint8_t>((i * 2654435761U) >> 13));
    }
    write_png(dir_ / "good.png", noise);
    auto png = read_bytes(dir_ / "good.png");
    write_bytes(dir_ / "truncated.png",
                {png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)});
    // Changed only after the cut copy is written, so that file holds intact data up to its end.
    // The exclusive or with a value other than zero is sure to alter the byte, while the length
    // stays: the picture must be reported as damaged, not as cut short.
    png[png.size() / 2] ^= 0x55;
    write_bytes(dir_ / "corrupt.png", png);
    // A small file of only 67,109 pixels, but stretched whole to a width of 160 it would be
    // 10,737,440 rows high. The row that crops it must succeed within the same memory bound as the
    // others.
    write_png(dir_ / "tall.png", solid(1, 67'109, {170, 0, 0}));
    // The file that must survive: each row of the table compares its bytes before and after the
    // run, and several try to write over it and fail.
    write_bytes(dir_ / "existing.gr0", picture_file(4));
    // A text that the image library reads as a matrix of numbers: no image of ours.
    const std::string matrix = "2 2\n1 2\n3 4\n";
    write_bytes(dir_ / "numbers.txt", {matrix.begin(), matrix.end()});
    // With --force the name no longer counts as taken, and the set fails at this third file. The
    // first two must not be left behind then.
    fs::create_directory(dir_ / "tival.gr2");  // a demo set cannot be written here
    write_jpeg(dir_ / "photo.jpg", noise);
    const auto jpeg = read_bytes(dir_ / "photo.jpg");
    write_bytes(dir_ / "cut.jpg",
                {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)});
    // A PNG under a picture file's name, so the kind has to be told from the bytes and not from
    // the name.
    write_bytes(dir_ / "photo.gr1", read_bytes(dir_ / "good.png"));
    // Progressive JPEGs over what their coefficients may take, whole colour or halved.
    write_progressive_jpeg(dir_ / "progressive.jpg", noise, false);
    // 4000 x 3000 is 12 megapixels, over the 9 allowed when the colour is kept whole.
    write_bytes(dir_ / "progressive-bomb.jpg",
                jpeg_claiming(read_bytes(dir_ / "progressive.jpg"), 4000, 3000));
    // Reuses the name, so the whole-colour JPEG must have been read before this. With its colour
    // halved the limit is 14 megapixels, and 4600 x 3450 is nearly 16.
    write_progressive_jpeg(dir_ / "progressive.jpg", noise, true);
    write_bytes(dir_ / "progressive-420-bomb.jpg",
                jpeg_claiming(read_bytes(dir_ / "progressive.jpg"), 4600, 3450));
    fs::remove(dir_ / "progressive.jpg");
    // Encoded once for all the rows: the encoder is slow.
    static const std::vector<std::uint8_t> heic = [&] {
      write_heic(dir_ / "photo.heic", noise);
      return read_bytes(dir_ / "photo.heic");
    }();
    // A later test in the same process skips the encoder and gets its photo.heic from the bytes
    // kept.
    write_bytes(dir_ / "photo.heic", heic);
    write_bytes(dir_ / "cut.heic",
                {heic.begin(), heic.begin() + static_cast<std::ptrdiff_t>(heic.size() / 2)});
    // A well-formed drawing, so its refusal rests on the kind of file and not on damage.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>";
    write_bytes(dir_ / "drawing.svg", {svg.begin(), svg.end()});
    write_bytes(dir_ / "bomb.gif", gif_header_claiming(8'000, 8'000));
    // A show whose second file is a link to its first.
    fs::create_directory(dir_ / "linked");
    write_bytes(dir_ / "linked" / "tival.gr0", picture_file(0));
    // A link's target is taken from the link's own folder, so this leads to linked/tival.gr0. A
    // set written through it would put two pictures into one file.
    fs::create_symlink("tival.gr0", dir_ / "linked" / "tival.gr1");
    write_bytes(dir_ / "lossless-bomb.webp", lossless_webp_claiming(10'000, 10'000));
    // Neither name ever leads to a file. The first link can be made before its target exists.
    fs::create_symlink("loop2", dir_ / "loop1");
    fs::create_symlink("loop1", dir_ / "loop2");
    write_page_files(dir_ / "web");
    // Shows to bundle, each with one file that is not a picture file.
    const std::string secret = "root:$y$j9T$private:19000:0:99999:7:::\n";
    write_bytes(dir_ / "secret.txt", {secret.begin(), secret.end()});
    // The first three files of each show are good, so the tool meets the fault only at the last
    // one, and must still write no page.
    for (const char* show : {"leak", "devlink", "imageset"}) {
      fs::create_directory(dir_ / show);
      for (int k = 0; k < 3; ++k) {
        write_bytes(dir_ / show / ("tival.gr" + std::to_string(k)), picture_file(k));
      }
    }
    fs::create_symlink("../secret.txt", dir_ / "leak" / "tival.gr3");
    // This device never comes to an end, so the tool has to see what it is before reading it.
    fs::create_symlink("/dev/zero", dir_ / "devlink" / "tival.gr3");
    write_bytes(dir_ / "imageset" / "tival.gr3", read_bytes(dir_ / "good.png"));
  }
};

// Runs one row: fills in the folder, notes what is there, runs the tool under its limits, then
// checks the status, the text, the files and the cost. The checks do not stop at the first
// failure, so one run shows all that went wrong.
TEST_P(FaultTest, OneLineStatusOneAndNothingLost) {
  const FaultCase& c = GetParam();
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) {
    // Only a leading @ is replaced: "@folder" becomes the folder inside dir_, and "@" alone
    // becomes dir_ itself.
    arguments.push_back(argument.starts_with("@") ? (dir_ / argument.substr(1)).string()
                                                  : argument);
  }
  // The order in which a folder is listed is not fixed, so the names go into sets, which compare
  // equal whatever the order.
  std::set<std::string> names_before;
  for (const auto& entry : fs::directory_iterator(dir_))
    names_before.insert(entry.path().filename());
  const auto existing = read_bytes(dir_ / "existing.gr0");

  // The measurements are written to the other folder; in dir_ they would count as a file left
  // behind.
  const ToolRun run = run_measured(arguments, temp_usage_.path() / "usage", c.prefix, c.wrapper);
  EXPECT_EQ(run.status, c.status) << run.output;
  // Names are shown, never obeyed: no control character but the line's end.
  EXPECT_TRUE(std::none_of(run.output.begin(), run.output.end(), [](char ch) {
    // Where char is signed, the bytes of a UTF-8 name are negative and would pass for control
    // characters without the cast.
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
    // Compared only after a failure, since a success adds its output to the folder.
    EXPECT_EQ(names_after, names_before) << "a file was left behind or removed";
  } else {
    EXPECT_EQ(run.output, c.says) << "all that a success prints";
  }
  // Checked after a success too, so a row that succeeds must write somewhere else.
  EXPECT_EQ(read_bytes(dir_ / "existing.gr0"), existing);
  // Nothing left in the show written into, whatever ended the write.
  for (const auto& entry : fs::directory_iterator(dir_ / "folder")) {
    // The comparison of names above does not look into subfolders, so this one is searched for
    // dotted names on its own.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
  // Generous bounds, to catch a decoder that reads a bomb, not to time the tool.
  EXPECT_LT(run.cpu_s, 5.0 * sanitizer_factor);
  // A peak of zero would satisfy the upper bound below, so a measurement that did not happen has
  // to fail here.
  EXPECT_GT(run.peak_kb, 0) << "not measured";
  EXPECT_LT(run.peak_kb, 200 * 1024 * sanitizer_factor);
}

// strace, ending the tool by the signal at its when-th call of the system call.
std::string inject_signal(const std::string& call, const std::string& signal_name, int when) {
  // For "rename", "INT" and 2 the options end in inject=rename:signal=INT:when=2. The trace goes
  // to /dev/null so that it does not mix with the tool's one line. The rows use this to pin the
  // point of no return: ended at an fsync the tool writes nothing, but from the first link or
  // rename on it finishes the set before it stops.
  return "strace -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
         ":signal=" + signal_name + ":when=" + std::to_string(when);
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
        FaultCase{"InterlacedPngSizeBomb", {"make", "@interlaced-bomb.png", "-o", "@out"}, "9000 x 9000 pixels, more than the 46 megapixels tival-pic reads of an interlaced PNG image", "", 1},
        FaultCase{"ProgressiveJpegSizeBomb", {"make", "@progressive-bomb.jpg", "-o", "@out"}, "4000 x 3000 pixels, more than the 9 megapixels tival-pic reads of a progressive JPEG image", "", 1},
        FaultCase{"SubsampledProgressiveJpegSizeBomb", {"make", "@progressive-420-bomb.jpg", "-o", "@out"}, "4600 x 3450 pixels, more than the 14 megapixels tival-pic reads of a progressive JPEG image", "", 1},
        FaultCase{"LosslessWebpSizeBomb", {"make", "@lossless-bomb.webp", "-o", "@out"}, "10000 x 10000 pixels, more than the 40 megapixels tival-pic reads of a lossless or animated WebP image", "", 1},
        FaultCase{"GifSizeBomb", {"make", "@bomb.gif", "-o", "@out"}, "8000 x 8000 pixels, more than the 40 megapixels tival-pic reads of a GIF image", "", 1},
        FaultCase{"EscapesInAName", {"make", "@x\x1b]0;PWNED\a\n.png", "-o", "@out"}, "x\\033]0;PWNED\\a\\n.png: No such file", "", 1},
        FaultCase{"EscapesInAnOption", {"make", "@good.png", "-o", "@out", "--\x1b[2K"}, "unknown option --\\033[2K", "", 2},
        FaultCase{"OutputALoopOfLinks", {"make", "@good.png", "-o", "@loop1", "--force"}, "loop1: is a loop of symbolic links; not written", "", 1},
        FaultCase{"OutputAPipeNobodyReads", {"wall", "@folder", "-o", "@fifo"}, "fifo: is a pipe or socket that nobody reads; not written", "", 1},
        FaultCase{"OutputADirectory", {"wall", "@folder", "-o", "@folder", "--force"}, "folder: is a directory; not written", "", 1},
        FaultCase{"SetPartWay", {"set", "@good.png", "@good.png", "@cut.jpg", "@good.png", "-o", "@folder", "--force"}, "cut.jpg: the JPEG image is cut short", "", 1},
        FaultCase{"SetEndedAtTheSecondRename", {"set", "@good.png", "@good.png", "@good.png", "@photo.jpg", "-o", "@folder", "--force"}, "tival-pic: ended by SIGINT after writing its files in full", "", 128 + SIGINT, inject_signal("rename", "INT", 2)},
        FaultCase{"SetOfEightEndedAtTheThirdRename", {"set", "@good.png", "@photo.jpg", "@good.png", "@photo.jpg", "@good.png", "@photo.jpg", "@good.png", "@photo.jpg", "-o", "@folder", "--force"}, "tival-pic: ended by SIGHUP after writing its files in full", "", 128 + SIGHUP, inject_signal("rename", "HUP", 3)},
        FaultCase{"SetEndedWhileItsFilesAreFlushed", {"set", "@good.png", "@good.png", "@good.png", "@photo.jpg", "-o", "@folder", "--force"}, "tival-pic: ended by SIGTERM; nothing was written, every file is as it was", "", 128 + SIGTERM, inject_signal("fsync", "TERM", 2)},
        FaultCase{"DemoEndedAtTheFirstFileKeptAside", {"demo", "@folder", "--force"}, "tival-pic: ended by SIGTERM after writing its files in full", "", 128 + SIGTERM, inject_signal("link", "TERM", 1)},
        FaultCase{"DemoEndedAtTheLastRename", {"demo", "@folder", "--force"}, "tival-pic: ended by SIGQUIT after writing its files in full", "", 128 + SIGQUIT, inject_signal("rename", "QUIT", 4)},
        FaultCase{"SetThroughALinkToAnotherOfItsFiles", {"set", "@good.png", "@good.png", "@good.png", "@good.png", "-o", "@linked", "--force"}, "linked/tival.gr1: leads to the same file as ", "", 1},
        FaultCase{"SetOverAFile", {"set", "@good.png", "@good.png", "@good.png", "@good.png", "-o", "@folder"}, "tival.gr0: exists already", "", 1},
        FaultCase{"FailedGifOverAFile", {"record", "@folder", "-o", "@existing.gr0", "--force"}, "existing.gr0: File too large", limit_8k, 1},
        FaultCase{"FailedWriteOverAFile", {"make", "@good.png", "@good.png", "-o", "@existing.gr0", "--force"}, "existing.gr0: File too large", limit_8k, 1},
        FaultCase{"OutputIsTheInput", {"show", "@existing.gr0", "-o", "@existing.gr0", "--force"}, "existing.gr0: is the input", "", 1},
        FaultCase{"GifOverAPictureFile", {"record", "@folder", "-o", "@folder/tival.gr1", "--force"}, "folder/tival.gr1: is the input", "", 1},
        FaultCase{"FileSizeLimit", {"record", "@folder", "-o", "@show.gif"}, "show.gif: File too large", "ulimit -f 8;", 1},
        FaultCase{"FailedPngOverAFile", {"show", "@folder/tival.gr0", "-o", "@existing.gr0", "--force", "--scale", "8"}, "existing.gr0: File too large", limit_8k, 1},
        FaultCase{"BundleALinkToAPrivateFile", {"bundle", "@leak", "-o", "@show.html", "--web", "@web"}, "leak/tival.gr3: the show would stop with \"Bad file mode\"", "", 1},
        FaultCase{"BundleALinkToADevice", {"bundle", "@devlink", "-o", "@show.html", "--web", "@web"}, "devlink/tival.gr3: is a device", "", 1},
        FaultCase{"BundleAnImage", {"bundle", "@imageset", "-o", "@show.html", "--web", "@web"}, "imageset/tival.gr3 is a PNG image, not a picture file", "", 1},
        FaultCase{"BundleOverAPictureFile", {"bundle", "@folder", "-o", "@folder/tival.gr0", "--force", "--web", "@web"}, "folder/tival.gr0: is the input", "", 1},
        FaultCase{"BundleOverThePage", {"bundle", "@folder", "-o", "@web/tival.html", "--force", "--web", "@web"}, "web/tival.html: is the input", "", 1},
        FaultCase{"SetInSilence", {"set", "@good.png", "@good.png", "@good.png", "@good.png", "-o", "@new"}, "", "", 0},
        FaultCase{"RecordInSilence", {"record", "@folder", "-o", "@show.gif", "--blinks", "2"}, "", "", 0},
        FaultCase{"BundleInSilence", {"bundle", "@folder", "-o", "@show.html", "--web", "@web"}, "", "", 0}),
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
  // The two limits stop the command at different stages, first at the image library and then at
  // the drawing, and both must lead to the same message.
  for (const Case c : {Case{"60000"}, Case{"150000"}}) {
    // The limit is set in the shell that starts the tool, so it does not bind the test program
    // itself.
    const ToolRun run = run_measured(
        {"wall", (dir_ / "folder").string(), "-o", (dir_ / "wall.png").string(), "--scale", "16"},
        temp_usage_.path() / "usage",
        std::string("ulimit -v ") + c.limit_kb + ";");
    EXPECT_EQ(run.status, 1) << c.limit_kb;
    // The whole output is compared, so a message from the loader or the library beside the tool's
    // own line would fail the test.
    EXPECT_EQ(run.output, "tival-pic: not enough memory to draw the wall\n") << c.limit_kb;
    EXPECT_FALSE(fs::exists(dir_ / "wall.png")) << c.limit_kb;
  }
}

}  // namespace
}  // namespace tival::testing
