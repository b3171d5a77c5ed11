#include "platform/web/kept_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tival::platform::web {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::uint32_t field(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = (value << 8U) | bytes.at(at + k);
  return value;
}

// One entry as the archive's directory and its local header give it.
struct Listed {
  std::string name;
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> bytes;
  std::uint32_t time = 0;
  std::uint32_t date = 0;
  std::uint32_t mode = 0;
};

// Reads the archive from its end, as unzip does: the end record, the directory, then
// each entry's local header and data, which must agree with the directory.
std::vector<Listed> unpack(const std::vector<std::uint8_t>& zip) {
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(field(zip, end, 4), 0x06054B50U);
  const std::uint32_t count = field(zip, end + 10, 2);
  std::size_t at = field(zip, end + 16, 4);
  EXPECT_EQ(at + field(zip, end + 12, 4), end) << "the directory ends where the end record starts";
  std::vector<Listed> listed;
  for (std::uint32_t k = 0; k < count; ++k) {
    EXPECT_EQ(field(zip, at, 4), 0x02014B50U);
    Listed entry;
    const std::uint32_t name_bytes = field(zip, at + 28, 2);
    entry.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + name_bytes));
    entry.crc = field(zip, at + 16, 4);
    entry.time = field(zip, at + 12, 2);
    entry.date = field(zip, at + 14, 2);
    entry.mode = field(zip, at + 38, 4) >> 16U;
    const std::uint32_t size = field(zip, at + 24, 4);
    EXPECT_EQ(field(zip, at + 20, 4), size) << "stored: as large packed as unpacked";
    EXPECT_EQ(field(zip, at + 10, 2), 0U) << "stored";
    const std::size_t local = field(zip, at + 42, 4);
    EXPECT_EQ(field(zip, local, 4), 0x04034B50U);
    EXPECT_EQ(field(zip, local + 14, 4), entry.crc);
    EXPECT_EQ(field(zip, local + 26, 2), name_bytes);
    const std::size_t data = local + 30 + name_bytes + field(zip, local + 28, 2);
    entry.bytes.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                       zip.begin() + static_cast<std::ptrdiff_t>(data + size));
    listed.push_back(entry);
    at += 46 + name_bytes + field(zip, at + 30, 2) + field(zip, at + 32, 2);
  }
  return listed;
}

TEST(KeptFilesTest, TheZipHoldsEachFileWithItsCrcTimeAndMode) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::uint32_t> crcs;  // independent values where known
  };
  const Case cases[] = {
      {"no file", {}, {}},
      // The CRC-32 check value of the standard.
      {"one file", {{"tival.gr0", "123456789"}}, {0xCBF43926U}},
      {"an empty file among others",
       {{"tival.gr0", std::string(16'015, '\x5a')}, {"tival.gr2", ""}, {"tival.gr3", "x"}},
       {0xA3E39829U, 0U, 0x8CDC1683U}},
  };
  const ArchiveTime time{2026, 12, 24, 13, 45, 31};
  for (const Case& c : cases) {
    std::vector<std::vector<std::uint8_t>> contents;
    for (const auto& file : c.files) contents.push_back(bytes_of(file.second));
    std::vector<ZipEntry> entries;
    for (std::size_t k = 0; k < c.files.size(); ++k)
      entries.push_back({c.files[k].first, contents[k]});
    const auto zip = zip_stored(entries, time);
    ASSERT_TRUE(zip.has_value()) << c.name;
    const auto listed = unpack(*zip);
    ASSERT_EQ(listed.size(), c.files.size()) << c.name;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      EXPECT_EQ(listed[k].name, c.files[k].first) << c.name;
      EXPECT_EQ(listed[k].bytes, contents[k]) << c.name << ": " << listed[k].name;
      EXPECT_EQ(listed[k].crc, c.crcs[k]) << c.name << ": " << listed[k].name;
      EXPECT_EQ(listed[k].date, (46U << 9U) | (12U << 5U) | 24U) << c.name;
      EXPECT_EQ(listed[k].time, (13U << 11U) | (45U << 5U) | 15U) << c.name << ": two-second steps";
      EXPECT_EQ(listed[k].mode, 0100644U) << c.name;
    }
  }
}

TEST(KeptFilesTest, ATimeOutsideTheArchivesYearsIsHeldAtTheirEdge) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  const ZipEntry entry{"a", bytes};
  const auto early = unpack(*zip_stored({&entry, 1}, {1970, 1, 1, 0, 0, 0}));
  EXPECT_EQ(early.at(0).date, (0U << 9U) | (1U << 5U) | 1U);
  const auto late = unpack(*zip_stored({&entry, 1}, {2200, 12, 31, 23, 59, 59}));
  EXPECT_EQ(late.at(0).date, (127U << 9U) | (12U << 5U) | 31U);
}

}  // namespace
}  // namespace tival::platform::web
