// tival-pic check: each fault of a picture file named, judged as the show judges it.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "graphics/picture_file.h"
#include "support/pictures.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace tival::testing
