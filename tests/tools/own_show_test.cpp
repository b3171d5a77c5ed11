// The user's own show: where its folder is, when it holds a set, tival-pic set
// --own-show writing it and tival --own-show showing it (or the installed demo).
#include "programs/own_show.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "programs/interrupted_set.h"
#include "support/environment.h"
#include "tools/tool_runs.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

TEST(OwnShowFolderTest, FollowsTheXdgRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"DataHomeSet", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ann"}}, "/data/tival"},
      {"DataHomeUnset", {{"HOME", "/home/ann"}}, "/home/ann/.local/share/tival"},
      {"DataHomeEmpty",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/ann"}},
       "/home/ann/.local/share/tival"},
      {"DataHomeRelativeIsIgnored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/ann"}},
       "/home/ann/.local/share/tival"},
      {"NoHome", {}, std::nullopt},
      {"RelativeHome", {{"HOME", "home"}}, std::nullopt},
      {"RelativeDataHomeAndNoHome", {{"XDG_DATA_HOME", "data"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(programs::own_show_folder(environment_of(c.environment)), c.folder) << c.name;
  }
}

TEST(OwnShowFolderTest, ASetIsFourPictureFilesInAnyLetterCase) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool holds;
  };
  const Case cases[] = {
      {"AllFour", {"tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"}, {}, true},
      {"AnyLetterCase", {"TIVAL.GR0", "tival.gr1", "Tival.Gr2", "tival.GR3"}, {}, true},
      {"ThreeOfThem", {"tival.gr0", "tival.gr1", "tival.gr2"}, {}, false},
      {"AFolderForOne", {"tival.gr0", "tival.gr1", "tival.gr2"}, {"tival.gr3"}, false},
      {"Empty", {}, {}, false},
  };
  for (const auto& c : cases) {
    const TempDirectory dir;
    for (const auto& file : c.files) write_bytes(dir.path() / file, {1, 2, 3});
    for (const auto& folder : c.folders) fs::create_directory(dir.path() / folder);
    EXPECT_EQ(programs::holds_picture_set(dir.path().string()), c.holds) << c.name;
  }
  EXPECT_FALSE(programs::holds_picture_set("/nonexistent/tival")) << "no folder";
}

TEST(OwnShowFolderTest, TheOwnShowWhenItHoldsASetElseTheDemo) {
  const TempDirectory dir;
  const auto environment = environment_of({{"XDG_DATA_HOME", dir.path().string()}});
  EXPECT_EQ(programs::folder_to_show(environment), programs::installed_demo_folder()) << "none";
  fs::create_directory(dir.path() / "tival");
  for (int k = 0; k < 4; ++k)
    write_bytes(dir.path() / "tival" / ("tival.gr" + std::to_string(k)), {1});
  EXPECT_EQ(programs::folder_to_show(environment), (dir.path() / "tival").string());
}

// The tool's and the show's runs with XDG_DATA_HOME set to a folder of the test.
class OwnShowRunTest : public TivalPicTest {
 protected:
  void SetUp() override {
    TivalPicTest::SetUp();
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  std::vector<std::string> four_images() {
    std::vector<std::string> paths;
    paths.reserve(4);
    for (int i = 0; i < 4; ++i) {
      paths.push_back(png_of(pattern(160, 100, i + 2), "image" + std::to_string(i) + ".png"));
    }
    return paths;
  }

  // tival with its arguments in no particular folder, with no display and an empty file
  // as standard input (the show ends at its first poll): the exit status.
  int show(const std::string& arguments) {
    write_bytes(dir_ / "no-keys", {});
    const std::string command = "cd / && TIVAL_DISPLAY=window SDL_VIDEODRIVER=dummy " +
                                std::string(TIVAL_BINARY) + " " + arguments + " <'" +
                                (dir_ / "no-keys").string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(OwnShowRunTest, SetWritesTheOwnShowThatTivalShows) {
  const fs::path own = dir_ / "data" / "tival";
  EXPECT_EQ(show("--own-show"), 0) << "no own show yet: the installed demo";
  auto images = four_images();
  std::vector<std::string> arguments{"set"};
  arguments.insert(arguments.end(), images.begin(), images.end());
  arguments.push_back("--own-show");
  std::string out;
  ASSERT_EQ(tool(arguments, &out), 0) << out;
  EXPECT_TRUE(programs::holds_picture_set(own.string()));
  EXPECT_EQ(show("--own-show"), 0);
  // A broken own show is shown, and reported: it was the folder taken.
  write_bytes(own / "tival.gr1", {1, 2, 3});
  EXPECT_EQ(show("--own-show"), 54) << "Bad file mode: the own show, not the demo";
  EXPECT_EQ(show("--own-show --version"), 0);
}

TEST_F(OwnShowRunTest, ItsOptionsAreRefusedWhereTheyDoNotBelong) {
  auto images = four_images();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {"WithO",
       {"set", images[0], images[1], images[2], images[3], "--own-show", "-o", "x"},
       "-o and --own-show"},
      {"OnAnotherCommand", {"check", "--own-show"}, "--own-show is an option of set only"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(tool(c.arguments, &out), 2) << c.name;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "data")) << "nothing written";
  EXPECT_EQ(show("--own-show " + images[0]), 2) << "tival: the own show and a folder";
}

// A journal left by a stopped set: the show plays what is there and says so first, in one
// line naming the folder and the command that puts it right; without one it says nothing.
TEST_F(OwnShowRunTest, TheShowTellsOfASetLeftMidwayAndPlaysIt) {
  ASSERT_EQ(tool({"demo", (dir_ / "show").string()}), 0);
  const auto errors_of_a_run = [&] {
    write_bytes(dir_ / "no-keys", {});
    const std::string command = "TIVAL_DISPLAY=window SDL_VIDEODRIVER=dummy " +
                                std::string(TIVAL_BINARY) + " '" + (dir_ / "show").string() +
                                "' <'" + (dir_ / "no-keys").string() + "' >/dev/null 2>'" +
                                (dir_ / "errors").string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream file(dir_ / "errors");
    std::stringstream text;
    text << file.rdbuf();
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
  };
  EXPECT_EQ(errors_of_a_run(), (std::pair{0, std::string()})) << "no journal";
  write_bytes(dir_ / "show" / std::string(programs::set_journal_name), {'x'});
  const auto [status, errors] = errors_of_a_run();
  EXPECT_EQ(status, 0) << "the show plays what is there";
  const std::string folder = fs::canonical(dir_ / "show").string();
  EXPECT_EQ(errors,
            "tival: tival-pic set was stopped while it replaced the picture files in "
            "the folder " +
                folder + ", so they may be a mix of two sets: tival-pic set -o " + folder +
                " puts the set right, tival-pic check " + folder + " tells what is there.\n");
}

}  // namespace
}  // namespace tival::testing
