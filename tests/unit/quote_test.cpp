#include "text/quote.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/temp_directory.h"

namespace tival::text {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string shown;
};

TEST(QuotedName, ShowsNamesAsOneLineOfText) {
  const Case cases[] = {
      {"plain name", "tival.gr0", "tival.gr0"},
      {"spaces and quotes kept", "my photo's \"best\".jpg", "my photo's \"best\".jpg"},
      {"valid UTF-8 kept",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"escape sequence", "evil\x1B[2K\rtival.gr0", "evil\\033[2K\\rtival.gr0"},
      {"title sequence", "x\x1B]0;PWNED\a.png", "x\\033]0;PWNED\\a.png"},
      {"newlines and tabs", "a\nb\tc", "a\\nb\\tc"},
      {"other C0 and DEL", std::string("\x01\x7F\x00z", 4), "\\001\\177\\000z"},
      {"backslash doubled", "a\\e", "a\\\\e"},
      {"C1 control as UTF-8",
       "a\xC2\x9B"
       "2J",
       "a\\302\\2332J"},
      {"lone continuation byte", "a\x80z", "a\\200z"},
      {"truncated sequence", "a\xE2\x82", "a\\342\\202"},
      {"overlong slash", "\xC0\xAF", "\\300\\257"},
      {"surrogate", "\xED\xA0\x80", "\\355\\240\\200"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\364\\220\\200\\200"},
      {"latin-1 byte", "na\xEFve", "na\\357ve"},
  };
  for (const Case& c : cases) {
    const std::string shown = quoted_name(c.input);
    EXPECT_EQ(shown, c.shown) << c.name;
    for (const char ch : shown) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << c.name;
    }
  }
}

// What the manual says: names are escaped as `ls -b` escapes them. Names without spaces
// (which `ls -b` escapes and a message keeps) and with no character that is printable
// but not to the C library, each made as a file and listed.
TEST(QuotedName, EscapesAsLsBDoes) {
  const Case cases[] = {
      {"escape sequence", "evil\x1B[2K\r", ""},
      {"title sequence", "x\x1B]0;PWNED\a", ""},
      {"every escaped C0", "\a\b\t\n\v\f\r\x01\x1F", ""},
      {"delete", "d\x7F", ""},
      {"backslash", "a\\e", ""},
      {"C1 control as UTF-8", "a\xC2\x9B", ""},
      {"latin-1 byte", "na\xEFve", ""},
      {"valid UTF-8", "caf\xC3\xA9\xE2\x82\xAC", ""},
  };
  testing::TempDirectory folder;
  for (const Case& c : cases) {
    const auto path = folder.path() / c.input;
    std::ofstream{path}.put('x');
    const std::string command = "LC_ALL=C.UTF-8 ls -b '" + folder.path().string() + "'";
    const testing::ChildRun listed = testing::run_shell(command);
    ASSERT_EQ(listed.status, 0) << c.name << ": " << listed.output;
    EXPECT_EQ(listed.output, quoted_name(c.input) + "\n") << c.name;
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace tival::text
