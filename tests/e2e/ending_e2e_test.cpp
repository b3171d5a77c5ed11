// How the real tival ends: requests to end around an error (the first cause wins), the
// line of plain words on standard error after a report, and the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "graphics/picture_file.h"
#include "pty_session.h"
#include "support/child_process.h"
#include "support/temp_directory.h"

extern char** environ;

namespace tival::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Four picture files, each quarter one colour.
void write_pictures(const fs::path& dir) {
  for (int k = 0; k < 4; ++k) {
    const graphics::IndexedImage base{
        160, 100, std::vector<std::uint8_t>(16'000, static_cast<std::uint8_t>(k + 1))};
    const auto bytes = graphics::encode_picture_file(base, base);
    write_file(dir / ("tival.gr" + std::to_string(k)), std::string(bytes.begin(), bytes.end()));
  }
}

std::string report_line(const std::string& message, const std::string& address) {
  return "\r\n" + message + " in module TIVAL    at address " + address + "\r\n";
}

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs tival with no controlling terminal (a new session), in dir, standard input from
// the bytes, standard output and standard error into files; environment adds to this
// process's own, and unset names are taken out of it.
Finished run_detached(const fs::path& dir, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      const std::vector<std::string>& unset = {}, const std::string& input = "") {
  TempDirectory io;
  write_file(io.path() / "in", input);
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    bool dropped = false;
    for (const auto& name : unset) dropped = dropped || item.starts_with(name + "=");
    for (const auto& added : environment) {
      dropped = dropped || item.starts_with(added.substr(0, added.find('=') + 1));
    }
    if (!dropped) env_strings.push_back(item);
  }
  env_strings.insert(env_strings.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (auto& item : env_strings) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::vector<std::string> argument_strings{TIVAL_BINARY};
  argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argument_strings.size() + 1);
  for (auto& item : argument_strings) argv.push_back(item.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string in = (io.path() / "in").string();
  const std::string out = (io.path() / "out").string();
  const std::string err = (io.path() / "err").string();
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  Finished finished;
  if (posix_spawn(&pid, TIVAL_BINARY, &actions, &attributes, argv.data(), envp.data()) == 0) {
    const std::optional<int> status = wait_or_kill(pid);
    finished.status = status ? exit_status_of(*status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  finished.out = read_file(out);
  finished.err = read_file(err);
  return finished;
}

// A run with no screen at all: the window's dummy video driver.
const std::vector<std::string> no_screen{"TIVAL_DISPLAY=window", "SDL_VIDEODRIVER=dummy"};

class EndingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { write_pictures(dir_); }

  std::unique_ptr<PtySession> start(const Redirection& redirection = {}) {
    return std::make_unique<PtySession>(
        dir_.string(),
        std::vector<std::string>{
            "TERM=xterm-256color", "COLORTERM=truecolor", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"},
        30,
        100,
        redirection);
  }

  static void expect_terminal_restored(const PtySession& session, const std::string& name) {
    EXPECT_EQ(session.settings().c_lflag, session.settings_before().c_lflag) << name;
    EXPECT_EQ(session.settings().c_iflag, session.settings_before().c_iflag) << name;
    EXPECT_FALSE(session.alternate_screen()) << name;
    EXPECT_TRUE(session.cursor_visible()) << name;
  }

  TempDirectory temp_;
  const fs::path dir_ = temp_.path();
};

bool asked(const PtySession& session) {
  return session.output().find("\x1b[c") != std::string::npos;
}

bool prompted(const PtySession& session) {
  return session.output().find("Hit any key to return to system") != std::string::npos;
}

// With tival.gr0 missing, a request to end before the error is served at once, with its
// own status and no report; one after the report keeps the error's status, and the
// report stays on the screen the end brings back.
TEST_F(EndingEndToEnd, TheFirstCauseWins) {
  struct Case {
    const char* name;
    std::function<bool(const PtySession&)> moment;  // the signal is sent once this holds
    int signal;
    int status;
    bool output_to_file;
    bool reported;
  };
  const Case cases[] = {
      {"TerminateDuringTheQuery", asked, SIGTERM, 128 + SIGTERM, false, false},
      {"HangUpDuringTheQuery", asked, SIGHUP, 128 + SIGHUP, false, false},
      {"InterruptDuringTheQuery", asked, SIGINT, 128 + SIGINT, false, false},
      {"QuitDuringTheQuery", asked, SIGQUIT, 128 + SIGQUIT, false, false},
      {"DuringTheQueryOutputToAFile", asked, SIGTERM, 128 + SIGTERM, true, false},
      {"TerminateDuringThePrompt", prompted, SIGTERM, 53, false, true},
      {"HangUpDuringThePrompt", prompted, SIGHUP, 53, false, true},
  };
  fs::remove(dir_ / "tival.gr0");
  // As the terminal gets it: its output processing turns each line feed into CR LF.
  const std::string report = "File not found in module TIVAL    at address 1100:0020";
  for (const Case& c : cases) {
    const std::string out = (dir_ / "out.txt").string();
    auto session = start(c.output_to_file ? Redirection::output_to(out) : Redirection{});
    ASSERT_TRUE(session->wait_until([&] { return c.moment(*session); }, 10s)) << c.name;
    session->signal(c.signal);
    const auto status = session->wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(*status, c.status) << c.name;
    expect_terminal_restored(*session, c.name);
    const bool report_shown = session->output().find(report) != std::string::npos;
    EXPECT_EQ(report_shown, c.reported) << c.name << ":\n" << session->output();
    if (c.reported) {
      std::string screen;
      for (int row = 0; row < 30; ++row) screen += session->row_text(row) + "\n";
      EXPECT_NE(screen.find(report), std::string::npos)
          << c.name << ": the normal screen after the end holds\n"
          << screen;
    }
    if (c.output_to_file) {
      EXPECT_EQ(read_file(out), "") << c.name;
      fs::remove(out);
    }
  }
}

// A picture file of 16,015 bytes whose first bytes are the signature.
std::string image_with(const std::string& signature) {
  return signature + std::string(200, '\x01');
}

// An image of size_bytes: its format's first bytes (a header that gives its size in
// pixels), then filler, as a photo's data looks to the loader.
std::string image_of(const std::string& head, std::size_t size_bytes) {
  std::string bytes = head;
  bytes.resize(size_bytes, '\x5a');
  return bytes;
}

// A PNG's signature and the start of its header chunk, width_px x height_px.
std::string png_head(std::uint32_t width_px, std::uint32_t height_px) {
  std::string head("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t n : {width_px, height_px}) {
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>((n >> shift) & 0xFF);
  }
  return head + std::string("\x08\x02\0\0\0", 5);
}

// A JPEG's start of image, JFIF marker and baseline frame header, width_px x height_px.
std::string jpeg_head(std::uint16_t width_px, std::uint16_t height_px) {
  std::string head(
      "\xff\xd8\xff\xe0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
      "\xff\xc0\x00\x11\x08",
      25);
  for (const std::uint16_t n : {height_px, width_px}) {
    head += static_cast<char>(n >> 8);
    head += static_cast<char>(n & 0xFF);
  }
  return head;
}

// The report on standard output stays byte for byte as it was; after it, standard error
// holds one line saying what went wrong and what to do.
TEST_F(EndingEndToEnd, AfterTheReportOneLineSaysWhatToDo) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::string report;
    int status;
    std::vector<std::string> hint;  // pieces of the line, in order
    std::vector<std::string> environment = no_screen;
  };
  const auto put = [](const std::string& bytes) {
    return [bytes](const fs::path& dir) { write_file(dir / "tival.gr1", bytes); };
  };
  const std::string bad_mode = report_line("Bad file mode", "1100:0030");
  const Case cases[] = {
      {"Missing",
       [](const fs::path& dir) { fs::remove(dir / "tival.gr1"); },
       report_line("File not found", "1100:0030"),
       53,
       {"tival: there is no tival.gr1 in the folder ",
        "tival.gr0, tival.gr1, tival.gr2 and tival.gr3",
        "tival-pic check",
        "tival-pic make"}},
      {"Png",
       put(image_with("\x89PNG\r\n\x1a\n")),
       bad_mode,
       54,
       {"tival.gr1 in the folder ", " is a PNG image, not a picture file", "tival-pic make"}},
      {"Jpeg",
       put(image_with("\xff\xd8\xff\xe0")),
       bad_mode,
       54,
       {" is a JPEG image", "tival-pic make IMAGE ALTERNATE -o tival.gr1"}},
      {"Gif", put(image_with("GIF89a")), bad_mode, 54, {" is a GIF image", "tival-pic make"}},
      {"Empty", put(""), bad_mode, 54, {" is empty, where a picture file has 16,015 bytes"}},
      {"Short",
       put(std::string("\xfd\x00\x00\x00\x00\x88\x3e", 7) + std::string(993, '\0')),
       bad_mode,
       54,
       {" has 1,000 bytes where a picture file has 16,015", "tival-pic check"}},
      // Longer than a picture file: it loads, and its first frame cannot be drawn.
      // A photo given as a picture file is named as the image it is, with the command
      // that converts it, whatever its size and whichever report it leads to.
      {"JpegLongerThanAPictureFile",
       put(std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10) + std::string(20'000, '\x07')),
       report_line("Illegal function call", "1100:0031"),
       5,
       {"tival.gr1 in the folder ",
        " is a JPEG image, not a picture file",
        "tival-pic make IMAGE ALTERNATE -o tival.gr1"}},
      {"Png300PxPhoto",
       put(image_of(png_head(400, 300), 180'000)),
       report_line("Illegal function call", "1100:0031"),
       5,
       {"tival.gr1 in the folder ",
        " is a PNG image, not a picture file",
        "tival-pic make IMAGE ALTERNATE -o tival.gr1"}},
      {"Jpeg4000PxPhoto",
       put(image_of(jpeg_head(4000, 3000), 3'500'000)),
       report_line("Illegal function call", "1100:0031"),
       5,
       {"tival.gr1 in the folder ",
        " is a JPEG image, not a picture file",
        "tival-pic make IMAGE ALTERNATE -o tival.gr1"}},
      {"Jpeg40MbPhoto",
       put(image_of(jpeg_head(12000, 9000), 40'000'000)),
       report_line("Illegal function call", "1100:0031"),
       5,
       {"tival.gr1 in the folder ",
        " is a JPEG image, not a picture file",
        "tival-pic make IMAGE ALTERNATE -o tival.gr1"}},
      {"Folder",
       [](const fs::path& dir) {
         fs::remove(dir / "tival.gr1");
         fs::create_directory(dir / "tival.gr1");
       },
       report_line("Path/File access error", "1100:0030"),
       75,
       {"tival.gr1 in the folder ", " is a folder, not a picture file"}},
      {"NoTerminalAndNoDisplay",
       [](const fs::path&) {},
       report_line("Illegal function call", "1100:0010"),
       5,
       {"neither a terminal nor a display", "run tival in a terminal", "in a desktop session"},
       {}},
  };
  for (const Case& c : cases) {
    TempDirectory temp;
    write_pictures(temp.path());
    c.arrange(temp.path());
    const Finished run = run_detached(
        temp.path(), {}, c.environment, {"DISPLAY", "WAYLAND_DISPLAY", "TIVAL_DISPLAY"});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.report) << c.name << ": the report byte for byte";
    ASSERT_FALSE(run.err.empty()) << c.name;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << ": one line\n" << run.err;
    EXPECT_TRUE(run.err.starts_with("tival: ")) << c.name << ": " << run.err;
    std::size_t from = 0;
    for (const auto& piece : c.hint) {
      const std::size_t at = run.err.find(piece, from);
      EXPECT_NE(at, std::string::npos) << c.name << ": \"" << piece << "\" in\n" << run.err;
      if (at != std::string::npos) from = at + piece.size();
    }
    if (c.status != 5) {
      EXPECT_NE(run.err.find(fs::canonical(temp.path()).string()), std::string::npos)
          << c.name << ": names the folder";
    }
  }
}

// In the terminal the line comes after the end, under the report on the normal screen.
TEST_F(EndingEndToEnd, InTheTerminalTheLineStaysUnderTheReport) {
  fs::remove(dir_ / "tival.gr2");
  Redirection redirection;
  redirection.input_from_null = true;
  auto session = start(redirection);
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(53));
  int report_row = -1;
  int hint_row = -1;
  for (int row = 0; row < 30; ++row) {
    const std::string text = session->row_text(row);
    if (text.starts_with("File not found in module TIVAL")) report_row = row;
    if (text.starts_with("tival: there is no tival.gr2")) hint_row = row;
  }
  EXPECT_GE(report_row, 0);
  EXPECT_GT(hint_row, report_row) << session->output();
}

TEST_F(EndingEndToEnd, TheCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out_starts;  // empty: standard output stays empty
    std::string err_has;     // empty: standard error stays empty
  };
  TempDirectory elsewhere;  // the current folder, without pictures
  const std::string folder = dir_.string();
  const Case cases[] = {
      {"ShortHelp", {"-h"}, 0, "Usage: tival [FOLDER]", ""},
      {"Help", {"--help"}, 0, "Usage: tival [FOLDER]", ""},
      {"Version", {"--version"}, 0, "tival 1.", ""},
      {"HelpWinsOverAFolder", {folder, "-h"}, 0, "Usage: tival", ""},
      // The show on the folder's pictures: standard input's first byte ends it, then the
      // credits go to the redirected output.
      {"AFolder", {folder}, 0, "\nTiVal", ""},
      {"AFolderAfterTheEndOfOptions", {"--", folder}, 0, "\nTiVal", ""},
      {"AMissingFolder", {folder + "/nothing"}, 2, "", "tival: there is no folder "},
      {"AFileForAFolder", {folder + "/tival.gr0"}, 2, "", " is not a folder"},
      // A command line that cannot be followed: what is wrong, and where help is.
      {"TwoFolders", {folder, folder}, 2, "", "tival: one folder at most\nTry 'tival --help'.\n"},
      {"AnEmptyFolderName",
       {""},
       2,
       "",
       "tival: the folder's name is empty\nTry 'tival --help'.\n"},
      {"AnUnknownOption", {"-x"}, 2, "", "tival: unknown option -x\nTry 'tival --help'.\n"},
      {"AnUnknownLongOption",
       {"--bogus"},
       2,
       "",
       "tival: unknown option --bogus\nTry 'tival --help'.\n"},
  };
  for (const Case& c : cases) {
    const Finished run = run_detached(elsewhere.path(), c.arguments, no_screen, {}, "q");
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "") << c.name;
    } else {
      EXPECT_NE(run.out.find(c.out_starts), std::string::npos) << c.name << ": " << run.out;
      if (c.out_starts.starts_with("Usage") || c.out_starts.starts_with("tival")) {
        EXPECT_TRUE(run.out.starts_with(c.out_starts)) << c.name << ": " << run.out;
      }
    }
    if (c.err_has.empty()) {
      EXPECT_EQ(run.err, "") << c.name;
    } else if (c.err_has.starts_with("tival: ") && c.err_has.ends_with("--help'.\n")) {
      EXPECT_EQ(run.err, c.err_has) << c.name << ": these two lines alone";
    } else {
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << c.name << ": " << run.err;
    }
  }
}

}  // namespace
}  // namespace tival::testing
