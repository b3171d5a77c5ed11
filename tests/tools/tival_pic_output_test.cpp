// What tival-pic writes: files replaced whole, links written through, standard output
// written into, nothing left behind by a signal or a failed call, a set all or nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "files.h"
#include "set_journal.h"
#include "support/child_process.h"
#include "support/temp_directory.h"
#include "tools/failing_file_operations.h"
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

// Every name of the folder, hidden ones too, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> folder_listing(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename()] = read_bytes(entry.path());
  }
  return files;
}

using Call = FailingFileOperations::Call;

// What a set's write leaves when one of its file operations fails.
enum class Left : std::uint8_t {
  AsBefore,      // the folder byte for byte as before
  NewSet,        // the new set in place, nothing else
  PutBackLater,  // a file could not be put back: it and the journal stay, nothing else removed
};

struct SetWriteCase {
  const char* name;
  bool existing;  // a set there before
  std::vector<FailingFileOperations::Failure> failures;
  std::string says;  // in the failure; empty when the write succeeds
  Left left;
  friend void PrintTo(const SetWriteCase& c, std::ostream* os) { *os << c.name; }
};

class SetWriteTest : public ::testing::TestWithParam<SetWriteCase> {
 protected:
  TempDirectory temp_;
  const fs::path dir_ = temp_.path();
};

TEST_P(SetWriteTest, AFailedCallLeavesTheFolderAsBeforeOrSaysWhatToPutBack) {
  const SetWriteCase& c = GetParam();
  std::vector<pic::FileToWrite> files;
  for (std::uint8_t k = 0; k < 4; ++k) {
    const fs::path path = dir_ / ("tival.gr" + std::to_string(k));
    if (c.existing) write_bytes(path, std::vector<std::uint8_t>(100 + k, k));
    files.push_back({path.string(), std::vector<std::uint8_t>(200 + k, 0x40 + k)});
  }
  const auto before = folder_listing(dir_);
  FailingFileOperations operations(c.failures);
  std::string said;
  try {
    pic::write_files_atomically(files, true, operations);
  } catch (const pic::FileFailure& failure) {
    said = failure.what();
  }
  std::string calls;
  for (const auto& call : operations.calls()) calls += call + "\n";
  if (c.says.empty()) {
    EXPECT_EQ(said, "") << c.name;
  } else {
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said << "\n" << calls;
  }
  std::map<std::string, std::vector<std::uint8_t>> new_set;
  for (const auto& file : files) new_set[fs::path(file.path).filename()] = file.bytes;
  const auto after = folder_listing(dir_);
  if (c.left == Left::AsBefore) {
    EXPECT_EQ(after, before) << c.name << "\n" << calls;
  }
  if (c.left == Left::NewSet) {
    // A journal that could not be removed stays beside the whole new set, which it
    // names as whole.
    auto files_only = after;
    files_only.erase(std::string(pic::journal_name));
    EXPECT_EQ(files_only, new_set) << c.name << "\n" << calls;
    pic::put_right_interrupted_set(dir_.string(), pic::system_file_operations());
    EXPECT_EQ(folder_listing(dir_), new_set) << c.name;
  }
  if (c.left == Left::PutBackLater) {
    // The copy kept aside and the journal stay, the files put back are back, and check
    // sees a mix; the next set puts the earlier one back.
    EXPECT_NE(said.find("could not be put back"), std::string::npos) << said;
    EXPECT_TRUE(after.contains(std::string(pic::journal_name))) << calls;
    const auto note = pic::interrupted_set_note(dir_.string());
    ASSERT_TRUE(note.has_value());
    EXPECT_TRUE(note->fails) << note->line;
    EXPECT_NE(pic::put_right_interrupted_set(dir_.string(), pic::system_file_operations()), "");
    EXPECT_EQ(folder_listing(dir_), before) << c.name;
  }
  EXPECT_FALSE(pic::interrupted_set_note(dir_.string()).has_value()) << c.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Calls, SetWriteTest,
    ::testing::Values(
        SetWriteCase{"NothingFails", true, {}, "", Left::NewSet},
        SetWriteCase{"TheThirdOfFourRenamesFails", true, {{Call::Rename, "tival.gr2", 1, EIO}}, "tival.gr2: Input/output error", Left::AsBefore},
        SetWriteCase{"TheLastRenameFails", true, {{Call::Rename, "tival.gr3", 1, ENOSPC}}, "tival.gr3: No space left on device", Left::AsBefore},
        SetWriteCase{"TheThirdRenameOfANewSetFails", false, {{Call::Rename, "tival.gr2", 1, EACCES}}, "tival.gr2: Permission denied", Left::AsBefore},
        SetWriteCase{"KeepingTheSecondAsideFails", true, {{Call::Link, ".tival.gr1.kept", 1, EMLINK}}, "tival.gr1: cannot keep the earlier file aside: Too many links", Left::AsBefore},
        SetWriteCase{"PuttingTheFirstBackFails", true, {{Call::Rename, "tival.gr2", 1, EIO}, {Call::Rename, "tival.gr0", 2, EROFS}}, "tival.gr2: Input/output error; ", Left::PutBackLater},
        SetWriteCase{"RemovingANewFileFails", false, {{Call::Rename, "tival.gr3", 1, EIO}, {Call::Unlink, "tival.gr1", 1, EBUSY}}, "tival.gr3: Input/output error; ", Left::PutBackLater},
        SetWriteCase{"TheJournalStays", true, {{Call::Unlink, ".tival-pic.journal", 1, EIO}}, "", Left::NewSet}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct SingleWriteCase {
  const char* name;
  bool existing;
  bool replace;
  FailingFileOperations::Failure failure;
  std::string says;
};

// A single file's failed rename leaves the file as it was and no temporary file.
TEST(WriteFile, AFailedRenameLeavesNoTemporaryFile) {
  const SingleWriteCase cases[] = {
      {"Replacing", true, true, {Call::Rename, "out.gr0", 1, EIO}, "out.gr0: Input/output error"},
      {"New",
       false,
       false,
       {Call::RenameNew, "out.gr0", 1, EXDEV},
       "out.gr0: Invalid cross-device link"},
      {"AppearedMeanwhile",
       false,
       false,
       {Call::RenameNew, "out.gr0", 1, EEXIST},
       "out.gr0: exists already"},
  };
  for (const SingleWriteCase& c : cases) {
    TempDirectory temp;
    const fs::path target = temp.path() / "out.gr0";
    if (c.existing) write_bytes(target, {1, 2, 3});
    const auto before = folder_listing(temp.path());
    FailingFileOperations operations({c.failure});
    std::string said;
    try {
      pic::write_file_atomically(
          target.string(), std::vector<std::uint8_t>(50, 9), c.replace, operations);
    } catch (const pic::FileFailure& failure) {
      said = failure.what();
    }
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(folder_listing(temp.path()), before) << c.name << ": a file was left or changed";
  }
}

bool strace_present() { return ::access("/usr/bin/strace", X_OK) == 0; }

// A write of a set ended by a signal at a chosen call (strace's fault injection).
struct InterruptCase {
  const char* name;
  std::vector<std::string> command;  // "@" stands for the show's folder, "#k" for image k
  int signal_number;
  friend void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }
};

class InterruptTest : public TivalPicTest, public ::testing::WithParamInterface<InterruptCase> {
 protected:
  std::vector<std::string> words_of(const std::vector<std::string>& command,
                                    const fs::path& folder) {
    std::vector<std::string> words{TIVAL_PIC_BINARY};
    for (const auto& word : command) {
      if (word == "@") {
        words.push_back(folder.string());
      } else if (word.starts_with("#")) {
        const fs::path image = dir_ / ("image" + word.substr(1) + ".png");
        if (!fs::exists(image))
          png_of(pattern(160, 100, std::stoi(word.substr(1)) + 2), image.filename());
        words.push_back(image.string());
      } else {
        words.push_back(word);
      }
    }
    return words;
  }

  // The folder with the set it holds before: another one than the command writes.
  fs::path show_before(const std::string& name, bool demo_command) {
    fs::path folder = dir_ / name;
    fs::create_directory(folder);
    if (demo_command) {
      EXPECT_EQ(run_child(words_of({"set", "#7", "#6", "#5", "#4", "-o", "@"}, folder)).status, 0);
    } else {
      EXPECT_EQ(run_child(words_of({"demo", "@"}, folder)).status, 0);
    }
    return folder;
  }
};

// Whatever call the signal comes at, the folder is the set before or the set after, never
// a mix; a signal that can be caught ends the tool by it with one line that says which.
// After SIGKILL, check fails a mixed set and set with no image puts it right.
TEST_P(InterruptTest, TheFolderIsTheSetBeforeOrAfterNeverAMix) {
  if (!strace_present()) GTEST_SKIP() << "strace is not installed";
  const InterruptCase& c = GetParam();
  const bool demo_command = c.command.front() == "demo";
  const fs::path reference = show_before("reference", demo_command);
  const auto before = folder_listing(reference);
  ASSERT_EQ(run_child(words_of(c.command, reference)).status, 0);
  const auto after = folder_listing(reference);
  ASSERT_NE(before, after);
  const std::string name = sigabbrev_np(c.signal_number);
  // The calls of a write: its files flushed to the disk (before any name changes), the
  // earlier files kept aside, the renames, the copies kept aside and the journal removed.
  struct Call {
    const char* name;
    std::vector<int> whens;  // the calls the signal comes at
  };
  const Call calls[] = {
      {"fsync", {1, 3}}, {"link", {1, 4}}, {"rename", {1, 2, 3, 4}}, {"unlink", {1, 5}}};
  for (const Call& call : calls) {
    for (const int when : call.whens) {
      const std::string row = std::string(call.name) + " " + std::to_string(when);
      const fs::path folder = show_before("show-" + row, demo_command);
      std::vector<std::string> words{
          "/usr/bin/strace",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          std::string("trace=") + call.name,
          "-e",
          std::string("inject=") + call.name + ":signal=" + name + ":when=" + std::to_string(when)};
      const auto tool_words = words_of(c.command, folder);
      words.insert(words.end(), tool_words.begin(), tool_words.end());
      const ChildRun run = run_child(words);
      EXPECT_EQ(run.status, 128 + c.signal_number) << row << ": " << run.output;
      const auto left = folder_listing(folder);
      if (c.signal_number != SIGKILL) {
        EXPECT_TRUE(left == before || left == after) << row << ": a mix, or a file left behind";
        const std::string line =
            "tival-pic: ended by SIG" + name +
            (left == after ? " after writing its files in full\n"
                           : "; nothing was written, every file is as it was\n");
        EXPECT_EQ(run.output, line) << row;
        continue;
      }
      // A mix of the two sets is never passed by check.
      bool mixed = false;
      bool any_new = false;
      bool any_old = false;
      for (int k = 0; k < 4; ++k) {
        const std::string file = "tival.gr" + std::to_string(k);
        any_new = any_new || (left.contains(file) && left.at(file) == after.at(file));
        any_old = any_old || (left.contains(file) && left.at(file) == before.at(file));
      }
      mixed = any_new && any_old;
      const ChildRun check = run_child({TIVAL_PIC_BINARY, "check", folder.string()});
      if (mixed) {
        EXPECT_EQ(check.status, 1) << row << ": check passed a mix\n" << check.output;
      }
      if (left != before && left != after) {
        EXPECT_NE(check.output.find("when tival-pic was ended"), std::string::npos)
            << row << ": check did not see the ended set\n"
            << check.output;
      }
      const ChildRun put_right = run_child({TIVAL_PIC_BINARY, "set", "-o", folder.string()});
      EXPECT_EQ(put_right.status, 0) << row << ": " << put_right.output;
      const auto repaired = folder_listing(folder);
      EXPECT_TRUE(repaired == before || repaired == after) << row << ": not put right";
      if (any_old) {
        EXPECT_EQ(repaired, before) << row << ": the earlier set was not put back";
      }
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptTest,
    ::testing::Values(
        InterruptCase{"FourImagesSigint", {"set", "#0", "#1", "#2", "#3", "-o", "@", "--force"}, SIGINT},
        InterruptCase{"FourImagesSigkill", {"set", "#0", "#1", "#2", "#3", "-o", "@", "--force"}, SIGKILL},
        InterruptCase{"EightImagesSigterm", {"set", "#0", "#1", "#2", "#3", "#4", "#5", "#6", "#7", "-o", "@", "--force"}, SIGTERM},
        InterruptCase{"EightImagesSigkill", {"set", "#0", "#1", "#2", "#3", "#4", "#5", "#6", "#7", "-o", "@", "--force"}, SIGKILL},
        InterruptCase{"DemoSighup", {"demo", "@", "--force"}, SIGHUP},
        InterruptCase{"DemoSigusr1", {"demo", "@", "--force"}, SIGUSR1},
        InterruptCase{"DemoSigkill", {"demo", "@", "--force"}, SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Whatever ends the tool while it writes a file of its own, SIGKILL included, leaves no
// temporary file behind: the file has no name until it is whole. A signal that can be
// caught still ends the tool by that signal.
TEST_F(TivalPicTest, AnEndDuringTheWriteLeavesNoTemporaryFile) {
  if (!strace_present()) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(tool({"demo", dir_ / "show"}), 0);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGKILL};
  // The file is written and flushed to the disk before it is named.
  const char* const calls[] = {"write", "fsync"};
  for (const char* call : calls) {
    for (const int signal_number : signals) {
      const std::string row = std::string(call) + " " + sigabbrev_np(signal_number);
      const fs::path folder = dir_ / ("out " + row);
      fs::create_directory(folder);
      // The GIF is the only file the tool writes into; its first write is the whole file.
      const ChildRun run = run_child(
          {"/usr/bin/strace",
           "-qq",
           "-o",
           "/dev/null",
           "-e",
           std::string("trace=") + call,
           "-e",
           std::string("inject=") + call + ":signal=" + sigabbrev_np(signal_number) + ":when=1",
           TIVAL_PIC_BINARY,
           "record",
           (dir_ / "show").string(),
           "-o",
           (folder / "show.gif").string(),
           "--blinks",
           "2"});
      EXPECT_EQ(run.status, 128 + signal_number) << row << ": " << run.output;
      EXPECT_TRUE(fs::is_empty(folder)) << row << ": a file was left behind";
    }
  }
}

// Writers of one show at once take turns: every one succeeds, none says a false word
// about a file another has just renamed, and no name is left behind.
TEST_F(TivalPicTest, SetsWrittenAtOnceTakeTurns) {
  const fs::path show = dir_ / "show";
  ASSERT_EQ(tool({"demo", show.string()}), 0);
  std::string images;
  for (int k = 0; k < 4; ++k) {
    images += " '" +
              png_of(pattern(160, 100, k + 2), "image" + std::to_string(k) + ".png").string() + "'";
  }
  const std::string tool_path = TIVAL_PIC_BINARY;
  const std::string demo_loop = "for i in $(seq 100); do '" + tool_path + "' demo '" +
                                show.string() + "' --force || echo FAILED; done";
  const std::string set_loop = "for i in $(seq 15); do '" + tool_path + "' set" + images + " -o '" +
                               show.string() + "' --force || echo FAILED; done";
  const ChildRun run = run_child({"/bin/sh",
                                  "-c",
                                  "(" + demo_loop + ") & (" + demo_loop + ") & (" + demo_loop +
                                      ") & (" + set_loop + ") & wait"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(show)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"}));
}

// A journal that names files away from the set's own (put there by another user, or
// made by hand) is refused, and nothing it names is touched.
TEST(SetJournal, AJournalNamingOtherFilesIsRefused) {
  TempDirectory temp;
  const fs::path victim = temp.path() / "elsewhere" / "precious";
  fs::create_directories(victim.parent_path());
  write_bytes(victim, {7, 7, 7});
  struct stat info {};
  ASSERT_EQ(::lstat(victim.c_str(), &info), 0);
  const std::string id = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  // A file that was new, renamed over: put back by removing it.
  std::string journal = std::string("tival-pic set journal 1") + '\0' + "2" + '\0';
  for (const std::string& field : {victim.string(),
                                   std::string(),
                                   (temp.path() / "x").string(),
                                   id,
                                   (temp.path() / "tival.gr1").string(),
                                   std::string(),
                                   (temp.path() / ".tival.gr1.new-1").string(),
                                   std::string("0:0")}) {
    journal += field + '\0';
  }
  journal += std::string("planned") + '\0' + id + '\0' + "0:0" + '\0' + "ready" + '\0';
  write_bytes(temp.path() / ".tival-pic.journal", {journal.begin(), journal.end()});
  EXPECT_THROW(pic::put_right_interrupted_set(temp.path().string(), pic::system_file_operations()),
               pic::FileFailure);
  EXPECT_EQ(read_bytes(victim), (std::vector<std::uint8_t>{7, 7, 7}));
  const auto note = pic::interrupted_set_note(temp.path().string());
  ASSERT_TRUE(note.has_value());
  EXPECT_TRUE(note->fails);
  EXPECT_NE(note->line.find("is not a journal of your tival-pic set"), std::string::npos)
      << note->line;
}

// The image library's threads are born with the ending signals blocked, so that a signal
// is always taken on the main thread, where the temporary files are known.
TEST_F(TivalPicTest, TheImageLibrarysThreadsNeverTakeAnEndingSignal) {
  pictures::RgbImage noise{2400, 1800, {}};
  for (std::size_t i = 0; i < noise.width_px * noise.height_px * 3; ++i) {
    noise.rgb.push_back(static_cast<std::uint8_t>((i * 2654435761U) >> 13));
  }
  // A PNG: the image library reads it (a plain JPEG is read by the JPEG library alone).
  const fs::path photo = dir_ / "photo.png";
  write_png(photo, noise);
  const std::string output = (dir_ / "out.gr0").string();
  const char* argv[] = {TIVAL_PIC_BINARY, "make", photo.c_str(), "-o", output.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  const unsigned long long unblockable = (1ULL << (SIGKILL - 1)) | (1ULL << (SIGSTOP - 1));
  unsigned long long ending = 0;
  for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1}) {
    ending |= 1ULL << (signal_number - 1);
  }
  // Each thread's blocked signals, read from /proc while the tool runs: whether it was
  // seen holding every ending signal off, and seen taking one. A thread that is being
  // reaped shows no mask at all, so a thread is judged by having held them off once it
  // was started.
  struct Seen {
    bool held = false;
    std::string taking;  // a mask seen without every ending signal
  };
  std::map<std::string, Seen> threads;
  const fs::path tasks = "/proc/" + std::to_string(child) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ADD_FAILURE() << "the tool ran past its deadline";
    }
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
      std::ifstream in(task.path() / "status");
      std::string line;
      while (std::getline(in, line)) {
        if (!line.starts_with("SigBlk:")) continue;
        Seen& seen = threads[task.path().filename()];
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        // Every signal blocked: a thread being started, before it takes its own mask.
        if ((mask | unblockable) == ~0ULL) continue;
        if ((mask & ending) == ending) {
          seen.held = true;
        } else {
          seen.taking = line.substr(7);
        }
      }
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  threads.erase(std::to_string(child));  // the main thread
  ASSERT_FALSE(threads.empty()) << "no thread of the image library was seen";
  for (const auto& [task, seen] : threads) {
    EXPECT_TRUE(seen.held) << "thread " << task << " takes the ending signals (" << seen.taking
                           << ")";
  }
}

}  // namespace
}  // namespace tival::testing
