// tival-pic bundle: the show's page holds the picture files as the show reads them, and
// nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "files.h"
#include "support/pictures.h"
#include "tools/failing_file_operations.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

// Bytes after a file's payload, which the show never reads, stay out of the page: the
// page is the same, byte for byte, with or without them.
TEST_F(TivalPicTest, TheBundleHoldsOnlyWhatTheShowReads) {
  write_page_files(dir_ / "web");
  fs::create_directory(dir_ / "show");
  for (int k = 0; k < 4; ++k)
    write_bytes(dir_ / "show" / ("tival.gr" + std::to_string(k)), picture_file(k));
  std::string out;
  ASSERT_EQ(tool({"bundle", dir_ / "show", "-o", dir_ / "clean.html", "--web", dir_ / "web"}, &out),
            0)
      << out;
  // 20,000 bytes that compress to about as many: a key, say, appended to the third file.
  auto longer = picture_file(2);
  std::uint32_t state = 12345;
  for (int i = 0; i < 20'000; ++i) {
    state = state * 1'103'515'245U + 12'345U;
    longer.push_back(static_cast<std::uint8_t>(state >> 24U));
  }
  write_bytes(dir_ / "show" / "tival.gr2", longer);
  ASSERT_EQ(
      tool({"bundle", dir_ / "show", "-o", dir_ / "longer.html", "--web", dir_ / "web"}, &out), 0)
      << out;
  EXPECT_EQ(read_bytes(dir_ / "longer.html"), read_bytes(dir_ / "clean.html"));
}

// A folder that a set ended midway left mixed (each file a picture file, the four not of
// one set) is refused as check fails it, and nothing is written.
TEST_F(TivalPicTest, AFolderThatAnEndedSetLeftMixedIsNotBundled) {
  write_page_files(dir_ / "web");
  std::vector<pic::FileToWrite> files;
  for (int k = 0; k < 4; ++k) {
    const fs::path path = dir_ / ("tival.gr" + std::to_string(k));
    write_bytes(path, picture_file(k));
    files.push_back({path.string(), picture_file(10 + k)});
  }
  // The third rename fails, and so does putting the first file back.
  using Call = FailingFileOperations::Call;
  FailingFileOperations operations(
      {{Call::Rename, "tival.gr2", 1, EIO}, {Call::Rename, "tival.gr0", 2, EROFS}});
  EXPECT_THROW(pic::write_files_atomically(files, true, operations), pic::FileFailure);
  std::string out;
  ASSERT_EQ(tool({"check", dir_}, &out), 1) << out;
  EXPECT_EQ(tool({"bundle", dir_, "-o", dir_ / "show.html", "--web", dir_ / "web"}, &out), 1);
  EXPECT_NE(out.find("when tival-pic was ended"), std::string::npos) << out;
  EXPECT_NE(out.find("; not bundled\n"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(fs::exists(dir_ / "show.html"));
}

}  // namespace
}  // namespace tival::testing
