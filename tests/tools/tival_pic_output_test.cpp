// What tival-pic writes: files replaced whole, links written through, standard output
// written into, nothing left behind by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "files.h"
#include "support/temp_directory.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(TivalPicTest, AReplacedFileKeepsItsPermissions) {
  struct Case {
    const char* name;
    fs::perms perms;
  };
  const Case cases[] = {{"private", fs::perms::owner_read | fs::perms::owner_write},
                        {"shared",
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read}};
  ASSERT_EQ(tool({"demo", dir_}), 0);
  for (const Case& c : cases) {
    const fs::path target = dir_ / (std::string(c.name) + ".png");
    write_bytes(target, {1, 2, 3});
    fs::permissions(target, c.perms);
    ASSERT_EQ(tool({"wall", dir_, "-o", target, "--force"}), 0) << c.name;
    EXPECT_EQ(fs::status(target).permissions(), c.perms) << c.name;
    EXPECT_GT(fs::file_size(target), 3U) << c.name;
  }
}

// A name that is a symbolic link is written through, never replaced.
TEST_F(TivalPicTest, LinksAreWrittenThroughAndKept) {
  ASSERT_EQ(tool({"demo", dir_ / "show"}), 0);
  const fs::path picture = dir_ / "show" / "tival.gr0";
  struct Case {
    const char* name;
    std::string points_to;  // relative to the folder
    bool force;
    std::string written;  // the file that receives the PNG, relative to the folder
  };
  const Case cases[] = {
      {"ToAFile", "file.png", true, "file.png"},
      {"ToAFileInAnotherFolder", "sub/deeper.png", true, "sub/deeper.png"},
      {"Dangling", "new.png", false, "new.png"},
      {"ToALink", "to-file.png", true, "file.png"},
  };
  fs::create_directory(dir_ / "sub");
  for (const Case& c : cases) {
    write_bytes(dir_ / "file.png", {1, 2, 3});
    write_bytes(dir_ / "sub" / "deeper.png", {4, 5});
    fs::remove(dir_ / "new.png");
    fs::remove(dir_ / "to-file.png");
    fs::create_symlink("file.png", dir_ / "to-file.png");
    const fs::path link = dir_ / (std::string(c.name) + ".png");
    fs::create_symlink(c.points_to, link);
    std::vector<std::string> arguments{"show", picture, "-o", link};
    if (c.force) arguments.push_back("--force");
    std::string out;
    EXPECT_EQ(tool(arguments, &out), 0) << c.name << ": " << out;
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
    EXPECT_EQ(fs::read_symlink(link), c.points_to) << c.name;
    const auto png = read_bytes(dir_ / c.written);
    EXPECT_GT(png.size(), 100U) << c.name;
    EXPECT_EQ(png[1], 'P') << c.name;
  }
  // Without --force a file behind a link is not replaced.
  std::string out;
  EXPECT_EQ(tool({"show", picture, "-o", dir_ / "ToAFile.png"}, &out), 1);
  EXPECT_NE(out.find("exists already"), std::string::npos) << out;
}

// A link to standard output, and "-", write into what standard output is.
TEST_F(TivalPicTest, StandardOutputIsWrittenIntoNotReplaced) {
  ASSERT_EQ(tool({"demo", dir_ / "show"}), 0);
  fs::create_symlink("/proc/self/fd/1", dir_ / "out.gif");
  struct Case {
    const char* name;
    std::string output;
  };
  const Case cases[] = {{"LinkToFd1", (dir_ / "out.gif").string()}, {"Dash", "-"}};
  for (const Case& c : cases) {
    const fs::path captured = dir_ / (std::string(c.name) + ".gif");
    const std::string command = std::string(TIVAL_PIC_BINARY) + " record '" +
                                (dir_ / "show").string() + "' -o '" + c.output +
                                "' --blinks 2 --force > '" + captured.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.name;
    const auto gif = read_bytes(captured);
    ASSERT_GT(gif.size(), 6U) << c.name;
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a") << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "out.gif"));
  // Through a pipe, every write checked: a reader that goes away is a failure in words.
  const fs::path said = dir_ / "said.txt";
  const std::string command = "{ " + std::string(TIVAL_PIC_BINARY) + " record '" +
                              (dir_ / "show").string() + "' -o - --blinks 100 --scale 16 2>'" +
                              said.string() + "'; echo $? >>'" + said.string() +
                              "'; } | head -c 1 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto text = read_bytes(said);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "tival-pic: standard output: the reader closed the pipe before the end\n1\n");
}

// A signal that ends the tool while it writes a file leaves no temporary file behind,
// and still ends it by that signal.
TEST(WriteFile, ASignalDuringTheWriteLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    int signal_number;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    TempDirectory temp;
    const fs::path target = temp.path() / "big.gif";
    // The signal must come while the file is written: a large file, flushed to the disk,
    // and another attempt when the writer was faster than the signal.
    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      fs::remove(target);
      const pid_t child = ::fork();
      if (child == 0) {
        ::signal(c.signal_number, SIG_DFL);  // as in a shell's foreground
        const std::vector<std::uint8_t> bytes(std::size_t{64} << 20, 0x47);
        try {
          pic::write_file_atomically(target.string(), bytes, false);
        } catch (...) {
          ::_exit(2);
        }
        ::_exit(0);
      }
      bool seen = false;
      while (!seen && ::waitpid(child, &status, WNOHANG) == 0) {
        for (const auto& entry : fs::directory_iterator(temp.path())) {
          seen = seen || entry.path().filename().string().starts_with(".big.gif.");
        }
      }
      if (seen) {
        ::kill(child, c.signal_number);
        ::waitpid(child, &status, 0);
      }
      if (WIFSIGNALED(status)) break;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.name;
    EXPECT_TRUE(fs::is_empty(temp.path())) << c.name << ": a file was left behind";
  }
}

}  // namespace
}  // namespace tival::testing
