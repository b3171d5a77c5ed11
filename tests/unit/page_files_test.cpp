#include "platform/web/page_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tival::platform::web {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

using Read = std::variant<std::string, FileError>;

// The whole file as the show reads it, request by request of `chunk` bytes; or the cause
// the open failed for.
Read read_all(PageFiles& files, std::string_view path, std::size_t chunk = 7) {
  auto opened = files.open_read(path);
  if (auto* cause = std::get_if<FileError>(&opened)) return *cause;
  auto& file = *std::get<std::unique_ptr<File>>(opened);
  std::string got;
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    const auto count = std::get<std::size_t>(file.read(buffer));
    if (count == 0) break;
    got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  }
  EXPECT_FALSE(file.close().has_value());
  return got;
}

TEST(PageFiles, OpensByNameWhateverTheLetterCaseAsAFolderOnADiskDoes) {
  PageFiles files;
  files.put("tival.gr0", bytes_of("the first quarter"));
  files.put("TIVAL.GR1", bytes_of("upper case"));
  files.put("Tival.gr1", bytes_of("mixed case"));
  files.put("tival.gr2", {});
  struct Case {
    const char* name;
    std::string_view path;
    Read want;
  };
  const Case cases[] = {
      {"exact name", "tival.gr0", std::string("the first quarter")},
      {"other letter case", "TIVAL.gr0", std::string("the first quarter")},
      {"exact spelling first", "Tival.gr1", std::string("mixed case")},
      {"first in byte order", "tival.GR1", std::string("upper case")},
      {"empty file", "tival.gr2", std::string()},
      {"the folder itself first", "./tival.gr0", std::string("the first quarter")},
      {"missing file", "tival.gr3", FileError::FileNotFound},
      {"folder that is not there", "pictures/tival.gr0", FileError::PathNotFound},
      {"the folder itself", "", FileError::AccessRefused},
      {"a folder's name", "..", FileError::IsAFolder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(files, c.path), c.want) << c.name;
  }
}

TEST(PageFiles, NewFilesReplaceOldOnesAndAnOpenFileKeepsItsBytes) {
  PageFiles files;
  files.put("tival.gr0", bytes_of("old bytes"));
  auto opened = files.open_read("tival.gr0");
  files.put("tival.gr0", bytes_of("new bytes"));
  EXPECT_EQ(read_all(files, "tival.gr0", 100), Read("new bytes"));
  auto& file = *std::get<std::unique_ptr<File>>(opened);
  std::vector<std::uint8_t> buffer(100);
  EXPECT_EQ(std::get<std::size_t>(file.read(buffer)), 9U);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 9), "old bytes");
  EXPECT_EQ(std::get<std::size_t>(file.read(buffer)), 0U) << "the end stays the end";
  files.clear();
  EXPECT_EQ(read_all(files, "tival.gr0"), Read(FileError::FileNotFound));
}

}  // namespace
}  // namespace tival::platform::web
