// tival-pic bundle: the show's page holds the picture files as the show reads them, and
// nothing else.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/pictures.h"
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

}  // namespace
}  // namespace tival::testing
