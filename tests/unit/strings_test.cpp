/*
 * Checks joining, comparing and the limit on live temporaries of the string services. Strings are
 * moved into an operation, which gives back the temporaries it consumes, so the count in the
 * shared string space must drop as results are used up. Failures appear as numbered errors: 5 for
 * a join that is too long, 16 when all 20 temporaries are taken.
 */
#include "services/strings.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_platform.h"

namespace tival::services {
namespace {

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.install();
    fake.streams.output_console = false;
  }
  testing::FakePlatform fake;
};

TEST_F(StringsTest, AJoinOfExactlyTheLimitWorksAndOneMoreRaises) {
  String joined =
      join(String::literal(std::string(32'000, 'a')), String::literal(std::string(767, 'b')));
  EXPECT_EQ(joined.size(), 32'767U);
  EXPECT_EQ(testing::raised_error([&] { join(std::move(joined), String::literal("c")); }), 5);
}

TEST_F(StringsTest, TheTwentyFirstTemporaryRaisesStringFormulaTooComplex) {
  std::vector<String> held;
  held.reserve(20);
  // Held in the vector so that all 20 stay in use at once.
  for (int i = 0; i < 20; ++i) held.push_back(String::temporary("x"));
  EXPECT_EQ(string_space().temporaries_in_use, 20);
  EXPECT_EQ(testing::raised_error([] { String::temporary("y"); }), 16);
}

TEST_F(StringsTest, OperationsReleaseTheTemporariesTheyConsume) {
  {
    String a = String::temporary("ab");
    String b = String::temporary("cd");
    String both = join(std::move(a), std::move(b));
    EXPECT_EQ(both.bytes(), "abcd");
    EXPECT_EQ(string_space().temporaries_in_use, 1);
    compare_strings(std::move(both), String::literal(""));
    EXPECT_EQ(string_space().temporaries_in_use, 0);
  }
  // A join on a full string space reuses its operand's slot.
  std::vector<String> held;
  held.reserve(20);
  for (int i = 0; i < 19; ++i) held.push_back(String::temporary("x"));
  // This is the 20th, so the join works only if the result takes over its slot and the literal
  // needs none.
  String last = String::temporary("y");
  EXPECT_EQ(join(std::move(last), String::literal("z")).bytes(), "yz");
}

TEST_F(StringsTest, CompareIsByteWiseUnsignedWithTheShorterFirst) {
  struct Case {
    std::string a;
    std::string b;
    Ordering expected;
  };
  // Read as signed, 0xC8 would be -56 and sort below 0x64. Strings with zero bytes need the length
  // constructor, since a plain literal would end at the zero.
  const Case cases[] = {
      {"", "", Ordering::Equal},
      {"a", "", Ordering::Greater},
      {"", "a", Ordering::Less},
      {"ab", "a", Ordering::Greater},
      {"a", "b", Ordering::Less},
      {"\xC8", "\x64", Ordering::Greater},
      {std::string("\0;", 2), "", Ordering::Greater},
      {"abc", "abd", Ordering::Less},
      {std::string("a\0", 2), "a", Ordering::Greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_strings(String::temporary(c.a), String::temporary(c.b)), c.expected)
        << "'" << c.a << "' with '" << c.b << "'";
  }
  EXPECT_EQ(string_space().temporaries_in_use, 0);
}

}  // namespace
}  // namespace tival::services
