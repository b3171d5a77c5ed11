// tival-pic's command line: help, version, usage errors, numbers, what it loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/child_process.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

// The three exit statuses are told apart here: 0 for a run that did its work, 2 for a command line
// that makes no sense, and 1 for a sound command line whose files let it down.
TEST_F(TivalPicTest, CommandLineConventions) {
  std::string out;
  EXPECT_EQ(tool({"--help"}, &out), 0);
  EXPECT_NE(out.find("Usage: tival-pic COMMAND"), std::string::npos);
  EXPECT_EQ(tool({"make", "--help"}, &out), 0);
  EXPECT_NE(out.find("--dither"), std::string::npos);
  EXPECT_EQ(tool({"--version"}, &out), 0);
  EXPECT_EQ(tool({}, &out), 2);
  EXPECT_EQ(tool({"paint"}, &out), 2);
  // One picture is enough for make, so what is wrong here is the absent -o. Nothing in this test
  // creates a.png, so status 2 instead of 1 also shows that the arguments are judged before the
  // picture is opened.
  EXPECT_EQ(tool({"make", "a.png"}, &out), 2);
  EXPECT_EQ(tool({"show", "x", "-o", "y", "--scale", "zero"}, &out), 2);
  EXPECT_EQ(tool({"make", "missing.png", "missing.png", "-o", dir_ / "x"}, &out), 1);
  EXPECT_EQ(tool({"check", dir_ / "nothing"}, &out), 1);
  // Never overwrites without --force.
  ASSERT_EQ(tool({"demo", dir_}), 0);
  // The demo pictures come out the same on each run, so the forced rewrite below must give back
  // exactly these bytes.
  const auto before = read_bytes(dir_ / "tival.gr0");
  EXPECT_EQ(tool({"demo", dir_}, &out), 1);
  EXPECT_NE(out.find("exists already"), std::string::npos);
  EXPECT_EQ(tool({"demo", dir_, "--force"}), 0);
  EXPECT_EQ(read_bytes(dir_ / "tival.gr0"), before);
}

// The image library and the libraries below it are loaded only by a command that reads
// or writes an image.
TEST_F(TivalPicTest, TheImageLibraryIsLoadedOnlyForImages) {
  ASSERT_EQ(tool({"demo", dir_}), 0);
  struct Case {
    std::vector<std::string> arguments;
    bool loads;
  };
  // The check and wall rows need the four demo files written above. The demo row names a new
  // folder, because in dir_ it would stop at the files that exist already.
  const Case cases[] = {{{"--help"}, false},
                        {{"--version"}, false},
                        {{"make", "--help"}, false},
                        {{"check", dir_}, false},
                        {{"demo", dir_ / "again"}, false},
                        {{"wall", dir_, "-o", dir_ / "wall.png"}, true}};
  for (const Case& c : cases) {
    // With LD_DEBUG=files the dynamic loader of glibc reports on standard error each library it
    // opens, including one opened while the program runs.
    std::string command = "LD_DEBUG=files " TIVAL_PIC_BINARY;
    for (const auto& argument : c.arguments) command += " '" + argument + "'";
    // The order matters: standard error is first joined to the pipe, then standard output alone is
    // thrown away. The text searched therefore holds the loader's report and not what the command
    // prints.
    command += " 2>&1 >/dev/null";
    const std::string text = run_shell(command).output;
    EXPECT_EQ(text.find("libvips") != std::string::npos, c.loads) << c.arguments.front();
  }
}

TEST_F(TivalPicTest, NumbersAreWholeAndWithinTheirRange) {
  ASSERT_EQ(tool({"demo", dir_}), 0);
  struct Case {
    const char* option;
    const char* value;
    int status;
  };
  // The rows sit at the edges: for --scale, 0 and 17 are refused and 1 is taken, and 99999999999
  // does not fit in 32 bits. A sign, a space or a unit around the digits is refused too, not
  // skipped.
  const Case cases[] = {
      {"--scale", "2x", 2},
      {"--scale", "2.5", 2},
      {"--scale", "0", 2},
      {"--scale", "17", 2},
      {"--scale", "99999999999", 2},
      {"--blinks", "-1", 2},
      {"--blinks", "0", 2},
      {"--seconds", "0.5", 2},
      {"--blinks", " 5", 2},
      {"--blinks", "5 ", 2},
      {"--blinks", "+5", 2},
      {"--scale", "1", 0},
      {"--blinks", "1", 0},
      {"--seconds", "1", 0},
  };
  for (const Case& c : cases) {
    std::string out;
    // The accepted rows all write the same show.gif, so without --force the second of them would
    // end with status 1.
    EXPECT_EQ(tool({"record", dir_, "-o", dir_ / "show.gif", "--force", c.option, c.value}, &out),
              c.status)
        << c.option << " " << c.value << ": " << out;
  }
}

}  // namespace
}  // namespace tival::testing
