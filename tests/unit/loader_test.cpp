#include "graphics/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

#include "graphics/image_store.h"
#include "graphics/load_hint.h"
#include "services/termination.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace tival::graphics {
namespace {

using platform::FileError;
using services::String;
using testing::FakePlatform;
using testing::memory_image;

std::vector<std::uint8_t> counting_bytes(std::size_t count, int seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251 + 1);
  return bytes;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.install(); }

  // Loads the name into the store at offset 0; the error key, 0 when it loaded.
  std::uint16_t load(std::string_view name = "tival.gr0") {
    set_data_area(image_store().span());
    const auto status =
        testing::exit_status_of([&] { load_memory_image(String::literal(name), 0, true); });
    reset_data_area();
    return status ? services::error_key() : 0;
  }

  static std::vector<std::uint8_t> store_bytes() {
    return {image_store().bytes.begin(), image_store().bytes.end()};
  }

  FakePlatform fake;
};

struct LoadCase {
  const char* name;
  friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::uint8_t> file;
  std::uint16_t error;
  std::size_t bytes_loaded;  // bytes of the store that take file bytes 7 on
};

class LoadTableTest : public LoaderTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTableTest, CopiesThePayloadAndNothingElse) {
  const LoadCase& c = GetParam();
  const auto before = counting_bytes(store_bytes().size(), 99);
  std::copy(before.begin(), before.end(), image_store().bytes.begin());
  fake.files.put("tival.gr0", c.file);

  EXPECT_EQ(load(), c.error);
  const auto after = store_bytes();
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::uint8_t expected = i < c.bytes_loaded ? c.file[7 + i] : before[i];
    ASSERT_EQ(after[i], expected) << "store byte " << i;
  }
  EXPECT_EQ(fake.files.open_handles, 0) << "the file is closed";
  EXPECT_LE(fake.files.read_requests, 2);
}

std::vector<std::uint8_t> with_length(std::uint16_t length, std::size_t payload_bytes,
                                      std::size_t extra = 0) {
  auto file = memory_image(counting_bytes(payload_bytes + extra, 5));
  file[5] = static_cast<std::uint8_t>(length & 0xFF);
  file[6] = static_cast<std::uint8_t>(length >> 8);
  return file;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTableTest,
    ::testing::Values(
        LoadCase{"EmptyFile", {}, 54, 0},
        LoadCase{"OneByte", {0xFD}, 54, 0},
        LoadCase{"SixBytes", {0xFD, 0, 0, 0, 0, 0}, 54, 0},
        LoadCase{"SevenBytesLengthZero", with_length(0, 0), 0, 0},
        LoadCase{"WholePicturePayload", with_length(16'008, 16'008), 0, 16'008},
        LoadCase{"PartialPayloadKeepsWhatArrived", with_length(16'008, 10'000), 54, 10'000},
        LoadCase{"BytesAfterThePayloadIgnored", with_length(100, 100, 5'000), 0, 100},
        LoadCase{"BaseFrameOnlyKeepsColumnTwo", with_length(8'004, 8'004), 0, 8'004},
        LoadCase{"LongerThanTheStoreIsCutToFit", with_length(20'000, 20'000), 0, 16'008},
        LoadCase{"LongerThanTheStoreAndShort", with_length(20'000, 12'000), 54, 12'000},
        LoadCase{"IdentificationByteIgnored",
                 [] {
                   auto file = memory_image(counting_bytes(50, 1), 0x00, 0x1234, 0xBEEF);
                   return file;
                 }(),
                 0,
                 50}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LoaderTest, MakesExactlyTwoReadRequests) {
  fake.files.put("tival.gr0", testing::picture_file(1));
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(fake.files.read_requests, 2);
}

TEST_F(LoaderTest, AStoredOffsetIsUsedOnlyWithoutAnExplicitOne) {
  fake.files.put("tival.gr0", memory_image({1, 2, 3}, 0xFD, 0, 10));
  set_data_area(image_store().span());
  load_memory_image(String::literal("tival.gr0"), 0, false);
  reset_data_area();
  EXPECT_EQ(image_store().bytes[10], 1);
  EXPECT_EQ(image_store().bytes[0], 0);
}

TEST_F(LoaderTest, AnOffsetIntoASmallAreaNeverWritesPastIt) {
  std::array<std::uint8_t, 16> area{};
  std::array<std::uint8_t, 8> guard{};
  fake.files.put("x", memory_image(counting_bytes(40, 3)));
  set_data_area(std::span(area));
  load_memory_image(String::literal("x"), 10, true);
  reset_data_area();
  EXPECT_EQ(area[10], counting_bytes(40, 3)[0]);
  EXPECT_EQ(area[15], counting_bytes(40, 3)[5]);
  EXPECT_EQ(guard, (std::array<std::uint8_t, 8>{}));
  EXPECT_EQ(data_area().data(), image_store().bytes.data()) << "reset gives the default back";
}

struct CauseCase {
  const char* name;
  friend void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }
  std::optional<FileError> open_error;
  std::optional<FileError> read_error;
  int read_error_on;
  std::uint16_t error;
  int handles_left;  // open while the report is written: a device failure leaves it so
};

class CauseTableTest : public LoaderTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(CauseTableTest, MapsEachCauseToItsError) {
  const CauseCase& c = GetParam();
  fake.files.put("tival.gr0", testing::picture_file(2));
  auto& entry = fake.files.files["tival.gr0"];
  entry.open_error = c.open_error;
  entry.read_error = c.read_error;
  entry.read_error_on = c.read_error_on;
  int open_while_reporting = -1;
  fake.streams.on_write = [&] {
    if (open_while_reporting < 0) open_while_reporting = fake.files.open_handles;
  };
  EXPECT_EQ(load(), c.error);
  EXPECT_EQ(open_while_reporting, c.handles_left);
  EXPECT_EQ(fake.files.open_handles, 0) << "the termination closes what was left";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Causes, CauseTableTest,
    ::testing::Values(CauseCase{"FileNotFound", FileError::FileNotFound, {}, 0, 53, 0},
        CauseCase{"PathNotFound", FileError::PathNotFound, {}, 0, 76, 0},
        CauseCase{"AccessRefused", FileError::AccessRefused, {}, 0, 75, 0},
        CauseCase{"IsAFolder", FileError::IsAFolder, {}, 0, 75, 0},
        CauseCase{"SharingViolation", FileError::SharingViolation, {}, 0, 70, 0},
        CauseCase{"NoFreeHandle", FileError::NoFreeHandle, {}, 0, 53, 0},
        CauseCase{"OutOfMemory", FileError::OutOfMemory, {}, 0, 7, 0},
        CauseCase{"DriveNotReady", FileError::DriveNotReady, {}, 0, 71, 0},
        CauseCase{"UnreadableMedium", FileError::UnreadableMedium, {}, 0, 72, 0},
        CauseCase{"NoSuchDrive", FileError::NoSuchDrive, {}, 0, 68, 0},
        CauseCase{"DeviceFailureOnOpen", FileError::DeviceFailure, {}, 0, 57, 0},
        CauseCase{"HeaderReadFails", {}, FileError::ReadFailed, 1, 54, 0},
        CauseCase{"PayloadReadFails", {}, FileError::ReadFailed, 2, 54, 0},
        CauseCase{"DeviceFailsOnPayload", {}, FileError::DeviceFailure, 2, 57, 1},
        CauseCase{"MediumGoneOnHeader", {}, FileError::DriveNotReady, 1, 71, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Each failure keeps the line the end writes on standard error: what the file really is
// and what to do.
TEST_F(LoaderTest, EachFailureKeepsItsLineOfPlainWords) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;  // none: no file
    std::optional<FileError> open_error;
    std::optional<FileError> read_error;
    std::uint16_t error;
    std::string says;
  };
  const auto with = [](std::string_view head, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0x01);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
  };
  const std::string folder = picture_folder();
  const Case cases[] = {
      {"Missing", std::nullopt, {}, {}, 53, "tival: there is no tival.gr0 in the folder " + folder},
      {"Png", with("\x89PNG\r\n\x1a\n", 400), {}, {}, 54, "is a PNG image, not a picture file"},
      {"JpegCutAfterTheHeader",
       with(std::string_view("\xff\xd8\xff\xe0\x00\x10\x4a", 7), 7),
       {},
       {},
       54,
       "is a JPEG image"},
      {"Empty",
       std::vector<std::uint8_t>{},
       {},
       {},
       54,
       "is empty, where a picture file has 16,015"},
      {"ShorterThanTheHeader", with("\xfd", 3), {}, {}, 54, "has 3 bytes where a picture"},
      {"ShortPayload",
       with(std::string_view("\xfd\0\0\0\0\x88\x3e", 7), 15'999),
       {},
       {},
       54,
       "has 15,999 bytes where a picture file has 16,015"},
      {"AFolder", testing::picture_file(1), FileError::IsAFolder, {}, 75, "is a folder"},
      {"NotPermitted", testing::picture_file(1), FileError::AccessRefused, {}, 75, "chmod a+r"},
      {"ReadFails", testing::picture_file(1), {}, FileError::ReadFailed, 54, "could not be read"},
  };
  for (const Case& c : cases) {
    fake.install();
    fake.files.remove("tival.gr0");
    if (c.bytes) {
      fake.files.put("tival.gr0", *c.bytes);
      fake.files.files["tival.gr0"].open_error = c.open_error;
      fake.files.files["tival.gr0"].read_error = c.read_error;
      fake.files.files["tival.gr0"].read_error_on = c.read_error ? 1 : 0;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(), c.error) << c.name;
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(services::error_hint().find(c.says), std::string::npos)
        << c.name << ": " << services::error_hint();
    EXPECT_EQ(written, services::error_hint() + "\n") << c.name << ": the line, once";
  }
}

TEST(LoadHintTest, NamesAreShownNeverObeyed) {
  const std::string folder = "/tmp/evil\x1b[2K\rtival.gr0: shows\nnext";
  for (const std::string& line : {open_failure_hint(FileError::FileNotFound, "tival.gr0", folder),
                                  not_a_picture_file_hint("tival.gr0", folder, {}, 12),
                                  device_failure_hint("tival.gr0", folder)}) {
    EXPECT_EQ(line.find_first_of("\x1b\r\n"), std::string::npos) << line;
    EXPECT_NE(line.find("\\033[2K\\rtival.gr0: shows\\nnext"), std::string::npos) << line;
  }
}

TEST(LoadHintTest, ThousandsAreGrouped) {
  const std::pair<std::size_t, std::string> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {16'015, "16,015"}, {1'234'567, "1,234,567"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(with_thousands(number), text);
}

TEST_F(LoaderTest, AFailedCloseOfTheDeviceIsReported) {
  fake.files.put("tival.gr0", testing::picture_file(2));
  fake.files.files["tival.gr0"].close_error = FileError::DeviceFailure;
  EXPECT_EQ(load(), 57);
}

TEST_F(LoaderTest, ADriveOtherThanTheCurrentOneIsUnavailable) {
  fake.files.put("tival.gr0", testing::picture_file(2));
  EXPECT_EQ(load("c:tival.gr0"), 0);
  EXPECT_EQ(load("A:tival.gr0"), 68);
  EXPECT_EQ(fake.files.opened.size(), 1U) << "nothing is opened for another drive";
}

TEST_F(LoaderTest, ABadNameRaisesBeforeAnythingIsOpened) {
  EXPECT_EQ(load(""), 52);
  EXPECT_EQ(load("CONS:"), 5);
  EXPECT_EQ(load("tival.gr*"), 64);
  EXPECT_TRUE(fake.files.opened.empty());
}

}  // namespace
}  // namespace tival::graphics
