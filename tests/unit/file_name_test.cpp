/*
 * Runs a table of file names through resolve_file_name, which yields either an error or a pair of
 * paths. A row with an error number checks only that number, and a row with 0 checks both paths.
 * The full path has a drive, backslashes and upper-case ASCII letters, while the lookup path keeps
 * the case given, drops the drive and uses forward slashes.
 */
#include "graphics/file_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tival::graphics {
namespace {

struct NameCase {
  const char* name;
  // GoogleTest finds this friend through the argument's type and prints the case's name instead of
  // the raw bytes of the struct.
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
  std::string input;
  std::uint16_t error;  // 0: resolved
  // For "a\b/c" this is "C:\A\B\C" and the lookup path is "a/b/c". Rows that expect an error leave
  // both empty, as they are not compared.
  std::string full_path;
  std::string lookup_path;
};

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameTest, ChecksAndResolves) {
  const NameCase& c = GetParam();
  const auto result = resolve_file_name(c.input);
  if (c.error != 0) {
    // The test has to stop here on the wrong alternative, because std::get would throw on the next
    // line.
    ASSERT_TRUE(std::holds_alternative<services::Error>(result));
    EXPECT_EQ(static_cast<std::uint16_t>(std::get<services::Error>(result)), c.error);
    return;
  }
  // The streamed text is evaluated only when the assertion fails, so reading the error there does
  // not throw for a resolved name.
  ASSERT_TRUE(std::holds_alternative<ResolvedName>(result))
      << "error " << static_cast<int>(std::get<services::Error>(result));
  EXPECT_EQ(std::get<ResolvedName>(result).full_path, c.full_path);
  EXPECT_EQ(std::get<ResolvedName>(result).lookup_path, c.lookup_path);
}

// Two of these joined by "/../" and followed by "/../x" make an input of 249 characters that still
// resolves to "C:\X". The length limit therefore applies to the resolved path: 3 + 126 = 129
// characters pass and 3 + 127 = 130 give error 64.
const std::string long_dir(120, 'd');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    ::testing::Values(
        NameCase{"PictureFile", "tival.gr0", 0, "C:\\TIVAL.GR0", "tival.gr0"},
        NameCase{"OnlyLettersAreUpperCased", "t\x81v-1.g_0", 0, "C:\\T\x81V-1.G_0", "t\x81v-1.g_0"},
        NameCase{"Empty", "", 52, "", ""},
        NameCase{"ConsDevice", "CONS:", 5, "", ""},
        NameCase{"LptDeviceAnyCaseWithMore", "lPt1:xyz", 5, "", ""},
        NameCase{"EveryDevice", "PIPE:a", 5, "", ""},
        NameCase{"DeviceNameWithoutColonIsAFile", "CONS", 0, "C:\\CONS", "CONS"},
        NameCase{"ShortDeviceLike", "COM:", 64, "", ""},
        NameCase{"StarInLastPart", "tival.*", 64, "", ""},
        NameCase{"QuestionInLastPart", "dir/tival.gr?", 64, "", ""},
        NameCase{"StarInADirectoryIsLookedUp", "d*/x", 0, "C:\\D*\\X", "d*/x"},
        NameCase{"Plus", "a+b", 64, "", ""},
        NameCase{"EveryForbiddenChar", "a\"b", 64, "", ""},
        NameCase{"Semicolon", "a;b", 64, "", ""},
        NameCase{"Bracket", "a[b", 64, "", ""},
        NameCase{"Pipe", "a|b", 64, "", ""},
        NameCase{"ControlChar", "a\x1f", 64, "", ""},
        NameCase{"ColonNotAfterDrive", "ab:c", 64, "", ""},
        NameCase{"DriveLetter", "c:tival.gr0", 0, "C:\\TIVAL.GR0", "tival.gr0"},
        NameCase{"OtherDriveResolves", "a:\\x", 0, "A:\\X", "x"},
        NameCase{"TwoDotsInOnePart", "a.b.c", 64, "", ""},
        NameCase{"PartStartingWithDot", ".hidden", 64, "", ""},
        NameCase{"DotPartDropped", "./a/./b", 0, "C:\\A\\B", "a/b"},
        NameCase{"DotDotRemovesAPart", "a/../b", 0, "C:\\B", "b"},
        NameCase{"DotDotAboveTheRoot", "../tival.gr0", 64, "", ""},
        NameCase{"DotDotAboveAfterAPart", "a\\..\\..\\b", 64, "", ""},
        NameCase{"BothSeparators", "a\\b/c", 0, "C:\\A\\B\\C", "a/b/c"},
        NameCase{"LeadingSeparatorIsTheRoot", "/tival.gr0", 0, "C:\\TIVAL.GR0", "tival.gr0"},
        NameCase{"ResolvedPath129",
                 std::string(126, 'a'),
                 0,
                 "C:\\" + std::string(126, 'A'),
                 std::string(126, 'a')},
        NameCase{"ResolvedPath130", std::string(127, 'a'), 64, "", ""},
        NameCase{
            "LongButShortenedByDotDot", long_dir + "/../" + long_dir + "/../x", 0, "C:\\X", "x"},
        NameCase{"TheDirectoryItself", ".", 0, "C:\\", "."}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace tival::graphics
