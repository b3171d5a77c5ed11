#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "graphics/picture_file.h"
#include "pty_session.h"
#include "support/temp_directory.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each quarter one colour; its alternate frame differs only in an 8 x 8 corner, so the
// middle of every quarter shows its base colour all through the show.
constexpr std::array<std::uint8_t, 4> quarter_colours{1, 4, 2, 14};  // blue, red, green, yellow
// The same four colours as RGB, in the order of quarter_colours: entry k is what quarter k must
// show as its cell background. The two arrays have to change together, or shows_wall never holds
// and nearly every test runs into its time-out.
constexpr std::array<std::array<int, 3>, 4> quarter_rgb{
    {{0, 0, 170}, {170, 0, 0}, {0, 170, 0}, {255, 255, 85}}};

// The fixture is built anew for each test, so a test may delete or damage picture files in dir_
// without affecting the next one.
class TerminalEndToEnd : public ::testing::Test {
 protected:
  // Writes TIVAL.GR0 to TIVAL.GR3, one per quarter, through the project's own encoder. A base
  // frame has 160 x 100 = 16,000 pixels of a single colour, and the alternate is a copy of it with
  // the corner painted over.
  void SetUp() override {
    for (int k = 0; k < 4; ++k) {
      graphics::IndexedImage base{160, 100, std::vector<std::uint8_t>(16'000, quarter_colours[k])};
      graphics::IndexedImage alternate = base;
      for (int y = 0; y < 8; ++y) {
        // Colour 15 appears on screen as white, which no quarter uses as its base, so a white
        // corner cell proves that the alternate frame is showing. The block covers rows and
        // columns 0 to 7; its last pixel has index 7 * 160 + 7 = 1127.
        for (int x = 0; x < 8; ++x) alternate.pixels[static_cast<std::size_t>(y * 160 + x)] = 15;
      }
      const auto bytes = graphics::encode_picture_file(base, alternate);
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before a test can start the program that reads it.
      std::ofstream(dir_ / ("TIVAL.GR" + std::to_string(k)), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }

  // The default size of 30 x 100 is the one the tests pass to shows_wall; a test that starts or
  // resizes to another size has to pass that size there too. TIVAL_DISPLAY asks for the terminal
  // explicitly, which start_redirected does not do.
  std::unique_ptr<PtySession> start(int rows = 30, int columns = 100) {
    return std::make_unique<PtySession>(
        dir_.string(),
        std::vector<std::string>{
            "TERM=xterm-256color", "COLORTERM=truecolor", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"},
        rows,
        columns);
  }

  // The cell in the middle of quarter k of a picture laid out over rows x columns.
  static std::pair<int, int> quarter_middle(int k, int rows, int columns) {
    // Eight columns go with three rows, so the picture takes the full width unless the height
    // limits it first. At 30 x 100 it is min(100, 80) = 80 columns wide; at 30 x 30 it is min(30,
    // 80) = 30.
    const int picture_columns = std::min(columns, rows * 8 / 3);
    // Adding 4 before dividing by 8 rounds to the nearest row: 80 columns give 244 / 8 = 30 rows,
    // and 30 columns give 94 / 8 = 11.
    const int picture_rows = (3 * picture_columns + 4) / 8;
    const int left = (columns - picture_columns) / 2;
    const int top = (rows - picture_rows) / 2;
    // k / 2 picks the upper or lower half and k % 2 the left or right one. At 30 x 100, with left
    // 10 and top 0, quarter 0 is probed at row 7, column 30 and quarter 3 at row 7 + 15 = 22,
    // column 30 + 40 = 70. The multiplication comes before the halving, so an odd height such as
    // 11 moves the lower half down by 5.
    const int row = top + picture_rows / 4 + (k / 2) * picture_rows / 2;
    const int column = left + picture_columns / 4 + (k % 2) * picture_columns / 2;
    return {row, column};
  }

  // True when the middle cell of all four quarters has its exact base colour as background. It
  // looks at the emulator's cells, so it suits a picture drawn as coloured cells and not one sent
  // as a sixel or kitty image. A blink does not disturb it, as the probes lie far from the
  // corners.
  static bool shows_wall(const PtySession& session, int rows, int columns) {
    for (int k = 0; k < 4; ++k) {
      const auto [row, column] = quarter_middle(k, rows, columns);
      const ScreenCell cell = session.cell(row, column);
      if (cell.bg[0] != quarter_rgb[k][0] || cell.bg[1] != quarter_rgb[k][1] ||
          cell.bg[2] != quarter_rgb[k][2]) {
        return false;
      }
    }
    return true;
  }

  // Call this after the program has ended and its last output has been read: the screen, cursor
  // and autowrap checks depend on the emulator having seen the closing sequences. The checks are
  // non-fatal, so one run reports all the differences.
  static void expect_terminal_restored(const PtySession& session) {
    const termios after = session.settings();
    const termios& before = session.settings_before();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(before.c_cc)))
        << "the control characters";
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_TRUE(session.autowrap());
  }

  // dir_ is initialised from temp_, and members are initialised in declaration order, so temp_
  // must stay first.
  TempDirectory temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(TerminalEndToEnd, TheWallThenTheCreditsAfterAKey) {
  auto session = start();
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s))
      << "the four quarters in their colours";
  EXPECT_TRUE(session->alternate_screen());
  EXPECT_FALSE(session->cursor_visible());
  session->send("q");
  const auto status = session->wait_exit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // The credits begin with an empty line, so the title is on row 1, the author on row 3 and the
  // date on row 4, counted from 0.
  EXPECT_EQ(session->row_text(1), "TiVal");
  EXPECT_EQ(session->row_text(4), "28. Januar 1994");
  const ScreenCell title = session->cell(1, 0);
  EXPECT_EQ((std::array{title.fg[0], title.fg[1], title.fg[2]}), (std::array{255, 255, 85}));
  EXPECT_FALSE(title.default_bg) << "an explicit black, readable on a light theme";
  EXPECT_EQ((std::array{title.bg[0], title.bg[1], title.bg[2]}), (std::array{0, 0, 0}));
  // "TiVal" fills columns 0 to 4, so column 10 lies beyond the text on the same row. The explicit
  // black background must end with the letters and not run on to the edge.
  EXPECT_TRUE(session->cell(1, 10).default_bg) << "a blank keeps the terminal's own colours";
  EXPECT_TRUE(session->cell(0, 0).default_bg);
  const ScreenCell date = session->cell(4, 0);
  EXPECT_EQ((std::array{date.fg[0], date.fg[1], date.fg[2]}), (std::array{85, 255, 255}));
  EXPECT_FALSE(session->row_text(3).empty()) << "the author line";
  EXPECT_EQ(session->cursor_row(), 5) << "the shell prompt goes on row 6";
  EXPECT_EQ(session->cursor_column(), 0);
  expect_terminal_restored(*session);
}

// The switch to the graphics screen, the cleared screen and the four quarters all come
// before the first wait: they reach the terminal as one frame, the wall, with no black
// frame or half-built wall before it.
TEST_F(TerminalEndToEnd, TheWholeWallIsTheFirstFrame) {
  auto session = start();
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  const std::string& out = session->output();
  // Everything from entering the alternate screen to the first end-of-synchronized-update mark is
  // taken as the first frame. The later searches work on this slice, so colours that arrive in a
  // second frame cannot satisfy them.
  const std::size_t enter = out.find("\x1b[?1049h");
  ASSERT_NE(enter, std::string::npos);
  const std::size_t first_end = out.find("\x1b[?2026l", enter);
  ASSERT_NE(first_end, std::string::npos);
  const std::string first = out.substr(enter, first_end - enter);
  // The first and the last begin mark in the slice must be at the same place, so a second begin
  // mark before the first end would fail here.
  EXPECT_EQ(first.find("\x1b[?2026h"), first.rfind("\x1b[?2026h")) << "one frame";
  for (const auto& rgb : quarter_rgb) {
    const std::string background = "48;2;" + std::to_string(rgb[0]) + ";" + std::to_string(rgb[1]) +
                                   ";" + std::to_string(rgb[2]);
    EXPECT_NE(first.find(background), std::string::npos) << background;
  }
  // The mappings can be read only while the process lives, so this comes before the key that ends
  // it.
  EXPECT_EQ(session->mapped_files().find("libSDL2"), std::string::npos)
      << "the window's libraries stay out of a run in the terminal";
  session->send("q");
  ASSERT_TRUE(session->wait_exit(10s).has_value());
}

// Each blink shows one quarter's other frame and then its base frame again, also when
// the same frames come back: never two quarters in their other frame at once, and every
// quarter back in its base frame between blinks.
TEST_F(TerminalEndToEnd, BlinksShowOneQuarterAtATime) {
  constexpr int rows = 30;
  constexpr int columns = 100;
  auto session = start(rows, columns);
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, rows, columns); }, 10s));
  const int picture_columns = std::min(columns, rows * 8 / 3);
  const int picture_rows = (3 * picture_columns + 4) / 8;
  const int left = (columns - picture_columns) / 2;
  const int top = (rows - picture_rows) / 2;
  // Probes the top left cell of quarter k: at this size row 0, column 10 for quarter 0 and row 15,
  // column 50 for quarter 3. A quarter is 40 x 15 cells for 160 x 100 pixels, so a cell covers 4
  // pixels across and under 7 down, which lies wholly inside the 8 x 8 white corner.
  const auto corner_is_white = [&](int k) {
    const ScreenCell cell =
        session->cell(top + (k / 2) * picture_rows / 2, left + (k % 2) * picture_columns / 2);
    return cell.bg[0] == 255 && cell.bg[1] == 255 && cell.bg[2] == 255;
  };
  int most_at_once = 0;
  int returns_to_base = 0;
  unsigned quarters_seen = 0;  // bit k: quarter k showed its other frame
  unsigned shown = 0;
  // The wait serves as a sampler here: its predicate never holds, so it runs for the full 4 s and
  // inspects the screen as output comes in. Its result is false by design and is not checked.
  session->wait_until(
      [&] {
        // Output may be read in the middle of an update, when one quarter is already drawn and
        // another is not yet. Sampling only when the output ends with the end-of-update mark keeps
        // such half-drawn states out of the counts.
        if (!session->output().ends_with("\x1b[?2026l")) return false;  // within a frame
        unsigned white = 0;
        for (int k = 0; k < 4; ++k) white |= corner_is_white(k) ? 1U << k : 0U;
        most_at_once = std::max(most_at_once, std::popcount(white));
        // A return is counted on the change from some white corner to none, so repeated samples of
        // one state count once. The masks 0, 1, 1, 0, 4, 0 give two returns, and quarters_seen
        // becomes 5, which is two quarters.
        if (white == 0 && shown != 0) ++returns_to_base;
        quarters_seen |= white;
        shown = white;
        return false;
      },
      4s);
  // Equality demands more than the absence of overlap: a show that never blinked would leave this
  // at 0 and fail as well.
  EXPECT_EQ(most_at_once, 1);
  EXPECT_GE(returns_to_base, 3) << "the same frames came back, and were shown again";
  EXPECT_GE(std::popcount(quarters_seen), 2) << "another quarter's blink";
  session->send("q");
  ASSERT_TRUE(session->wait_exit(10s).has_value());
}

TEST_F(TerminalEndToEnd, AnErrorReportsAndPromptsThenLeavesTheAlternateScreen) {
  fs::remove(dir_ / "TIVAL.GR2");
  auto session = start();
  ASSERT_TRUE(session->wait_until(
      [&] {
        return session->output().find("Hit any key to return to system") != std::string::npos;
      },
      10s));
  EXPECT_NE(session->output().find("\r\nFile not found in module TIVAL    at address "),
            std::string::npos);
  EXPECT_TRUE(session->alternate_screen()) << "the report comes over the graphics screen";
  // While the prompt waits, the line that says what to do stands under the report.
  int report_row = -1;
  int hint_row = -1;
  for (int row = 0; row < 30; ++row) {
    const std::string text = session->row_text(row);
    if (text.starts_with("File not found in module TIVAL")) report_row = row;
    if (text.starts_with("tival: there is no tival.gr2 in the folder ")) hint_row = row;
  }
  EXPECT_GE(report_row, 0) << session->output();
  EXPECT_EQ(hint_row, report_row + 1) << "the line under the report\n" << session->output();
  // A key struck during the prompt's short pause would be thrown away: wait it out.
  session->wait_until([] { return false; }, 500ms);
  EXPECT_FALSE(session->wait_exit(200ms).has_value()) << "waiting for a key";
  session->send("x");
  const auto status = session->wait_exit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 53);
  expect_terminal_restored(*session);
}

TEST_F(TerminalEndToEnd, TerminationSignalsEndTheShowAndRestoreTheTerminal) {
  for (int number : {SIGTERM, SIGHUP}) {
    auto session = start();
    ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
    session->signal(number);
    const auto status = session->wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << number;
    EXPECT_EQ(*status, 128 + number) << number;
    // wait_exit gives 128 + the number both for a program that exits with that status and for one
    // killed by the signal. Only ending_signal tells the two apart: 0 means the program handled
    // the signal and exited by itself.
    EXPECT_EQ(session->ending_signal(), 0) << "the normal end, then that status";
    EXPECT_EQ(session->row_text(1), "") << "no credits";
    expect_terminal_restored(*session);
  }
}

TEST_F(TerminalEndToEnd, ACrashStillLeavesTheTerminalAsItWasFound) {
  auto session = start();
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  session->signal(SIGSEGV);
  const auto status = session->wait_exit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 128 + SIGSEGV) << "the crash is not hidden";
  expect_terminal_restored(*session);
}

// Every signal whose default action ends the process: the terminal as it was found,
// and the parent sees that signal as the cause.
TEST_F(TerminalEndToEnd, SignalsThatEndTheProcessRestoreTheTerminalFirst) {
  struct Case {
    const char* name;
    int number;
  };
  // SIGRTMIN and SIGRTMAX are found at run time by the C library, so this table cannot be a
  // compile-time constant.
  const std::vector<Case> cases{{"SIGUSR1", SIGUSR1},
                                {"SIGUSR2", SIGUSR2},
                                {"SIGALRM", SIGALRM},
                                {"SIGXCPU", SIGXCPU},
                                {"SIGXFSZ", SIGXFSZ},
                                {"SIGVTALRM", SIGVTALRM},
                                {"SIGPROF", SIGPROF},
                                {"SIGSYS", SIGSYS},
                                {"SIGTRAP", SIGTRAP},
                                {"SIGIO", SIGIO},
                                {"SIGPWR", SIGPWR},
                                {"SIGABRT", SIGABRT},
                                {"SIGRTMIN", SIGRTMIN},
                                {"SIGRTMAX", SIGRTMAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A process can be ended only once, so each signal gets a new session, and the wall must be up
    // before the signal is sent.
    auto session = start();
    ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
    session->signal(c.number);
    ASSERT_TRUE(session->wait_exit(10s).has_value());
    EXPECT_EQ(session->ending_signal(), c.number) << "ended by the signal itself";
    expect_terminal_restored(*session);
  }
}

// A terminal that reads nothing (a stalled link, a frozen emulator) fills up and the
// program's writes can go no further; a request to end still ends it at once.
TEST_F(TerminalEndToEnd, ATerminationRequestEndsTheShowWhileTheTerminalReadsNothing) {
  auto session = start(30, 100);
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  // The picture grows from 80 x 30 to 800 x 300 cells, a hundred times as many, so the program
  // cannot finish writing it while nobody reads.
  session->resize(300, 1000);  // a whole new picture, far more than the terminal holds
  ASSERT_TRUE(session->wait_unread(4000, 20s)) << "the terminal's buffer is full";
  // This is a pause of 200 ms, and its result does not matter. It has to be the unread variant,
  // since wait_exit or wait_until would drain the terminal and free the blocked write.
  session->wait_exit_unread(200ms);  // and the program is stuck writing
  const auto asked = std::chrono::steady_clock::now();
  session->signal(SIGTERM);
  ASSERT_TRUE(session->wait_exit_unread(10s).has_value());
  const auto took = std::chrono::steady_clock::now() - asked;
  // 100 ms on an idle machine (bench/end-latency measures it); generous here, for load.
  EXPECT_LT(took, 2s);
  EXPECT_EQ(session->ending_signal(), 0) << "the normal end, not the signal's default action";
  // Only the settings are compared here. The emulator has not been fed since the resize, so its
  // screen and cursor state say nothing about how the program left them.
  const termios after = session->settings();
  EXPECT_EQ(after.c_lflag, session->settings_before().c_lflag) << "termios as found";
  EXPECT_EQ(after.c_iflag, session->settings_before().c_iflag);
}

// A stop in the middle of a frame would put the leave sequence inside the frame's escape
// sequences: the stop waits for the whole write, and the continue draws the picture again.
TEST_F(TerminalEndToEnd, AStopDuringAFrameComesBetweenWholeWrites) {
  auto session = start(30, 100);
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  session->resize(120, 400);
  ASSERT_TRUE(session->wait_unread(4000, 20s)) << "the new picture is still being written";
  // wait_unread has read nothing, so the new frame is still outside output(). This offset
  // therefore marks its beginning, and whatever is read later belongs to the frame or to the stop.
  const std::size_t before = session->output().size();
  session->signal(SIGTSTP);
  const std::string leave = "\x1b[?1049l";
  ASSERT_TRUE(session->wait_until(
      [&] { return session->output().find(leave, before) != std::string::npos; }, 10s));
  const std::string written = session->output().substr(before);
  // Turning autowrap on and then leaving the alternate screen marks the stop. Just before it must
  // come the end of the frame, then a CAN byte, which cancels an escape sequence in progress, and
  // the closing of colours and update once more. If the stop had cut the frame short, the first of
  // those two endings would be missing.
  const std::size_t stop_at = written.find("\x1b[?7h\x1b[?1049l");
  ASSERT_NE(stop_at, std::string::npos);
  // The frame's end, then the stop's leave sequence.
  EXPECT_TRUE(written.substr(0, stop_at).ends_with("\x1b[0m\x1b[?2026l\x18\x1b[0m\x1b[?2026l"))
      << "the frame, whole, then the stop: "
      << ::testing::PrintToString(written.substr(stop_at < 40 ? 0 : stop_at - 40, 80));
  // The session's process group has no parent in its session, so the kernel lets the
  // stop pass without stopping; the continue comes at once.
  session->signal(SIGCONT);
  EXPECT_TRUE(session->wait_until([&] { return shows_wall(*session, 120, 400); }, 10s))
      << "the picture again after the continue";
  session->send("q");
  ASSERT_TRUE(session->wait_exit(10s).has_value());
  expect_terminal_restored(*session);
}

// Every stop signal leaves the terminal as found before the process stops, and the
// continue takes it over again with the whole picture.
TEST_F(TerminalEndToEnd, EveryStopSignalLeavesTheTerminalAndTheContinueRedraws) {
  for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(::strsignal(number));
    auto session = start(30, 100);
    ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
    // The start of the show already wrote the sequence that enters the alternate screen. Searching
    // from here on makes sure that the one found below was written after the continue.
    const std::size_t before = session->output().size();
    session->signal(number);
    ASSERT_TRUE(session->wait_until(
        [&] { return session->output().find("\x1b[?1049l", before) != std::string::npos; }, 10s))
        << "the normal screen before the stop";
    session->signal(SIGCONT);
    EXPECT_TRUE(session->wait_until(
        [&] { return session->output().find("\x1b[?1049h", before) != std::string::npos; }, 10s))
        << "the graphics screen again after the continue";
    EXPECT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
    session->send("q");
    ASSERT_TRUE(session->wait_exit(10s).has_value());
    expect_terminal_restored(*session);
  }
}

TEST_F(TerminalEndToEnd, CtrlCIsAKeyNotASignal) {
  auto session = start();
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  session->send("\x03");
  const auto status = session->wait_exit(10s);
  ASSERT_TRUE(status.has_value());
  // An interrupt signal would have given 128 + 2 = 130 and no credits, as in the test with piped
  // input below. Status 0 together with the title shows that the byte was read as a key.
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(session->row_text(1), "TiVal") << "Ctrl-C ended the show like any key";
}

TEST_F(TerminalEndToEnd, AResizeRedrawsTheWholePicture) {
  auto session = start(30, 100);
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  session->resize(45, 160);
  EXPECT_TRUE(session->wait_until([&] { return shows_wall(*session, 45, 160); }, 10s))
      << "the wall again, at the new size";
  session->resize(2, 6);
  // The terminal is now six columns wide, so "Termin" is as much of the notice as its first row
  // can hold.
  EXPECT_TRUE(session->wait_until([&] { return session->row_text(0).starts_with("Termin"); }, 10s))
      << "a notice in place of a picture that cannot fit";
  session->send("q");
  ASSERT_TRUE(session->wait_exit(10s).has_value());
}

// The questions are answered, or not, by the emulator: the renderer follows the answers,
// the answers never become keys, and a key typed while the program waits for them is
// kept.
TEST_F(TerminalEndToEnd, TheTerminalIsAskedWhatItCanDo) {
  struct Case {
    const char* name = nullptr;
    QueryAnswers answers;
    std::string_view image_start;  // in the output once the picture is drawn; "" for blocks
    bool blocks_first = false;     // the picture in half blocks before the late answers
  };
  const Case cases[] = {
      {"silent", {}, ""},
      {"plain attributes", {"\x1b[?62;22c", "", "\x1b[6;16;8t", ""}, ""},
      {"sixel", {"\x1b[?63;1;4;22c", "", "\x1b[6;16;8t", ""}, "\x1bP"},
      {"kitty", {"\x1b[?62;22c", "\x1b_Gi=31;OK\x1b\\", "\x1b[6;16;8t", ""}, "\x1b_Ga=T"},
      {"kitty without cell size", {"\x1b[?62;22c", "\x1b_Gi=31;OK\x1b\\", "", ""}, ""},
      // Over a slow link: the picture comes first in half blocks, then as the answers tell.
      {"kitty answering after the wait",
       {"\x1b[?62;22c", "\x1b_Gi=31;OK\x1b\\", "\x1b[6;16;8t", "", "", "", "", 150},
       "\x1b_Ga=T",
       true},
      {"sixel answering after the wait",
       {"\x1b[?63;1;4;22c", "", "\x1b[6;16;8t", "", "", "", "", 150},
       "\x1bP",
       true},
  };
  for (const auto& c : cases) {
    auto session = start();
    session->answer_queries(c.answers);
    const auto started = std::chrono::steady_clock::now();
    const auto drawn = [&] {
      if (c.image_start.empty()) return shows_wall(*session, 30, 100);
      return session->output().find(c.image_start) != std::string::npos;
    };
    ASSERT_TRUE(session->wait_until(drawn, 10s)) << c.name;
    const auto first_frame = std::chrono::steady_clock::now() - started;
    EXPECT_LT(first_frame, 3s) << c.name << ": a silent terminal costs the short wait only";
    EXPECT_NE(session->output().find("\x1b[c"), std::string::npos) << c.name << " was asked";
    if (c.blocks_first) {
      const std::string blue_blocks = "\x1b[48;2;0;0;170m";
      EXPECT_LT(session->output().find(blue_blocks), session->output().find(c.image_start))
          << c.name << ": the wall in half blocks came first";
    }
    if (c.image_start.empty()) {
      EXPECT_EQ(session->output().find("\x1b_Ga=T"), std::string::npos) << c.name;
      EXPECT_EQ(session->output().find("\x1bP"), std::string::npos) << c.name;
    }
    EXPECT_FALSE(session->wait_exit(1s).has_value()) << c.name << ": no answer was taken as a key";
    session->send("q");
    ASSERT_EQ(session->wait_exit(10s), std::optional<int>(0)) << c.name;
    EXPECT_EQ(session->row_text(1), "TiVal") << c.name;
  }
}

TEST_F(TerminalEndToEnd, AKeyTypedWhileTheTerminalIsAskedEndsTheShow) {
  struct Case {
    const char* name = nullptr;
    QueryAnswers answers;
  };
  const Case cases[] = {
      {"silent", {"", "", "", "x"}},
      {"answering", {"\x1b[?63;4c", "\x1b_Gi=31;OK\x1b\\", "\x1b[6;16;8t", "x"}},
  };
  for (const auto& c : cases) {
    auto session = start();
    session->answer_queries(c.answers);
    // This does not wait for the wall first: the typed key may end the show as soon as the picture
    // is up, or before a wait could see it.
    const auto status = session->wait_exit(10s);
    ASSERT_EQ(status, std::optional<int>(0)) << c.name << ": the key ended the show";
    EXPECT_EQ(session->row_text(1), "TiVal") << c.name << ": and the credits followed";
    expect_terminal_restored(*session);
  }
}

// A storm of resize signals without a new size (a window manager that keeps sending
// them) redraws nothing: only the blinks write.
TEST_F(TerminalEndToEnd, AResizeSignalWithoutANewSizeRedrawsNothing) {
  auto session = start(30, 100);
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  const std::size_t wall_bytes = session->output().size();
  const std::size_t before = session->output().size();
  for (int i = 0; i < 100; ++i) {
    session->signal(SIGWINCH);
    // Reading for 10 ms after each signal keeps the terminal from filling up, which would block
    // the program and hide redraws, and spaces the signals out so that they are not all merged
    // into one.
    session->wait_until([] { return false; }, 10ms);
  }
  session->wait_until([] { return false; }, 300ms);
  // The allowance of twice the output up to the first wall leaves room for the blinks during these
  // 1.3 s. A redraw for each signal would write many times that.
  EXPECT_LT(session->output().size() - before, 2 * wall_bytes) << "100 signals, not 100 pictures";
  session->send("q");
  ASSERT_TRUE(session->wait_exit(10s).has_value());
}

// Starts the program with its standard input or output redirected. TIVAL_DISPLAY is not set here,
// so the program has to find its way to the terminal without being told.
std::unique_ptr<PtySession> start_redirected(const fs::path& dir, const Redirection& redirection) {
  return std::make_unique<PtySession>(
      dir.string(),
      std::vector<std::string>{"TERM=xterm-256color", "COLORTERM=truecolor"},
      30,
      100,
      redirection);
}

TEST_F(TerminalEndToEnd, WithOutputRedirectedTheShowIsOnTheTerminalAndTheCreditsInTheFile) {
  const std::string out = (dir_ / "out.txt").string();
  auto session = start_redirected(dir_, Redirection::output_to(out));
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  session->send("q");
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(0));
  std::ifstream file(out, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Eleven bytes are an empty line, the title and another empty line. The title follows the line
  // break directly, so the file gets plain text without the colours used on a terminal.
  EXPECT_EQ(written.substr(0, 11), "\r\nTiVal\r\n\r\n");
  EXPECT_TRUE(written.ends_with("\r\n28. Januar 1994\r\n")) << written;
  EXPECT_EQ(session->row_text(1), "") << "the credits went to the file";
  expect_terminal_restored(*session);
}

TEST_F(TerminalEndToEnd, WithInputFromAPipeTheShowRunsUntilAByteArrives) {
  auto session = start_redirected(dir_, Redirection::piped_input());
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  // The key goes to the terminal while the program's input is the pipe, and it must have no
  // effect. The byte sent through send_input below is the one that counts.
  session->send("k");  // the keyboard is not read while standard input is redirected
  EXPECT_FALSE(session->wait_exit(1500ms).has_value())
      << "an open pipe without a byte: the show goes on";
  session->send_input("q");
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(0));
  EXPECT_EQ(session->row_text(1), "TiVal");
  expect_terminal_restored(*session);
}

// As `sleep 100000 | tival`: the keys are not read, so the terminal's interrupt key is a
// request to end, as shells expect of it.
TEST_F(TerminalEndToEnd, WithInputFromAPipeTheInterruptKeyEndsTheShow) {
  auto session = start_redirected(dir_, Redirection::piped_input());
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  // The interrupt character comes from the terminal's own settings, so the test does not depend on
  // it being Ctrl-C.
  session->send(std::string(1, static_cast<char>(session->settings_before().c_cc[VINTR])));
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(128 + SIGINT));
  EXPECT_EQ(session->ending_signal(), 0) << "the normal end, then that status";
  EXPECT_EQ(session->row_text(1), "") << "no credits";
  expect_terminal_restored(*session);
}

TEST_F(TerminalEndToEnd, TheEndOfRedirectedInputEndsTheShowWithoutCredits) {
  auto session = start_redirected(dir_, Redirection::piped_input());
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  session->close_input();
  // The end of input ends the show with the same status 0 as a key does, so the missing title on
  // row 1 is what tells the two endings apart.
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(0));
  EXPECT_EQ(session->row_text(1), "");
  expect_terminal_restored(*session);
}

TEST_F(TerminalEndToEnd, ADumbTerminalCannotShowTheGraphicsScreen) {
  auto session =
      std::make_unique<PtySession>(dir_.string(), std::vector<std::string>{"TERM=dumb"}, 24, 80);
  ASSERT_TRUE(session->wait_until(
      [&] {
        return session->output().find("Hit any key to return to system") != std::string::npos;
      },
      10s));
  // Reads on for half a second, so that the key is not struck during the prompt's short pause,
  // where it would be lost.
  session->wait_until([] { return false; }, 500ms);
  session->send("x");
  const auto status = session->wait_exit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 5);
  EXPECT_NE(session->output().find("\r\nIllegal function call in module TIVAL    at address "),
            std::string::npos);
  EXPECT_EQ(session->settings().c_lflag, session->settings_before().c_lflag);
}

// The emulator's rows, each padded to the width, as one string: a line that wrapped
// reads whole.
std::string screen_text(const PtySession& session, int rows, int columns) {
  std::string text;
  for (int row = 0; row < rows; ++row) {
    std::string line = session.row_text(row);
    // row_text cuts trailing blanks, so without the padding a space at the end of a wrapped row
    // would vanish and shift the text after it. The 54 characters of the "File not found" report
    // at 40 columns become 40 on one row and 14 on the next, and joined they match again. The
    // width counts bytes, which equals columns for the ASCII report.
    line.resize(static_cast<std::size_t>(columns), ' ');
    text += line;
  }
  return text;
}

// A full disk where the credits go: the show ran, but its end is no success. A reader
// that leaves (a closed pipe) is no failure; that is the pipe tests' concern.
TEST_F(TerminalEndToEnd, CreditsThatStandardOutputDoesNotTakeEndWithALineAndStatusOne) {
  auto session = start_redirected(dir_, Redirection::output_to("/dev/full"));
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 100); }, 10s));
  session->send("q");
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(1));
  EXPECT_NE(screen_text(*session, 30, 100)
                .find("tival: standard output did not take the credits (No space left on "
                      "device): make room where it goes, or send it elsewhere."),
            std::string::npos)
      << screen_text(*session, 30, 100);
  expect_terminal_restored(*session);
}

TEST_F(TerminalEndToEnd, TheReportStaysOnTheNormalScreenAndTheStatusIsTheCode) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::string report;  // the report line as the screen shows it
    int status;
    bool key_after_prompt;  // both streams the terminal; otherwise input from /dev/null
    int columns;
    const char* key = "x";  // the key struck at the prompt
  };
  const auto missing = [](const fs::path& dir) { fs::remove(dir / "TIVAL.GR1"); };
  const auto cut = [](const fs::path& dir) { fs::resize_file(dir / "TIVAL.GR1", 1000); };
  // The directory has a lower-case name on purpose. Status 75 instead of 53 shows that the program
  // found it although the case differs, and then could not open it as a file.
  const auto directory = [](const fs::path& dir) {
    fs::remove(dir / "TIVAL.GR1");
    fs::create_directory(dir / "tival.gr1");
  };
  const std::string not_found = "File not found in module TIVAL    at address 1100:0030";
  const std::string bad_mode = "Bad file mode in module TIVAL    at address 1100:0030";
  const std::string refused = "Path/File access error in module TIVAL    at address 1100:0030";
  const Case cases[] = {
      {"MissingWithKey", missing, not_found, 53, true, 100},
      {"MissingInputFromNull", missing, not_found, 53, false, 100},
      {"ShortWithKey", cut, bad_mode, 54, true, 100},
      {"ShortInputFromNull", cut, bad_mode, 54, false, 100},
      {"DirectoryWithKey", directory, refused, 75, true, 100},
      {"DirectoryInputFromNull", directory, refused, 75, false, 100},
      {"MissingWithKeyFortyColumns", missing, not_found, 53, true, 40},
      {"MissingInputFromNullFortyColumns", missing, not_found, 53, false, 40},
      // A lone Escape is a key once the rest of a sequence has not come.
      {"MissingWithEscape", missing, not_found, 53, true, 100, "\x1b"},
  };
  for (const auto& c : cases) {
    // Every case damages its own copy of the pictures, so the fixture's files stay whole for the
    // next one. temp is declared before the session and so outlives it.
    TempDirectory temp;
    fs::copy(dir_, temp.path(), fs::copy_options::recursive);
    c.arrange(temp.path());
    Redirection redirection;
    redirection.input_from_null = !c.key_after_prompt;
    PtySession session(temp.path().string(),
                       {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"},
                       30,
                       c.columns,
                       redirection);
    if (c.key_after_prompt) {
      ASSERT_TRUE(session.wait_until(
          [&] {
            return session.output().find("Hit any key to return to system") != std::string::npos;
          },
          10s))
          << c.name;
      // A key struck during the prompt's short pause would be thrown away: wait it out.
      session.wait_until([] { return false; }, 500ms);
      EXPECT_NE(screen_text(session, 30, c.columns).find(c.report), std::string::npos)
          << c.name << ": the graphics screen during the prompt holds\n"
          << screen_text(session, 30, c.columns);
      // A resize during the prompt draws the picture anew; the report stays over it.
      const std::size_t written = session.output().size();
      session.resize(32, c.columns);
      ASSERT_TRUE(session.wait_until([&] { return session.output().size() > written + 100; }, 10s))
          << c.name << ": no redraw after the resize";
      session.wait_until([] { return false; }, 300ms);
      EXPECT_NE(screen_text(session, 32, c.columns).find(c.report), std::string::npos)
          << c.name << ": after a resize during the prompt the screen holds\n"
          << screen_text(session, 32, c.columns);
      session.send(c.key);
    }
    const auto status = session.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(*status, c.status) << c.name;
    EXPECT_FALSE(session.alternate_screen()) << c.name;
    // Only the cases with a key went through the resize to 32 rows; the others still have the 30
    // they started with.
    const int rows = c.key_after_prompt ? 32 : 30;
    EXPECT_NE(screen_text(session, rows, c.columns).find(c.report), std::string::npos)
        << c.name << ": the normal screen after the end holds\n"
        << screen_text(session, rows, c.columns);
    expect_terminal_restored(session);
  }
}

TEST_F(TerminalEndToEnd, WithOutputRedirectedTheFileGetsTheReportOnce) {
  fs::remove(dir_ / "TIVAL.GR0");
  const std::string out = (dir_ / "out.txt").string();
  auto session = start_redirected(dir_, Redirection::output_to(out));
  // Nothing is typed here, so the exit within the time limit also shows that no key is waited for
  // when the output goes to a file.
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(53));
  std::ifstream file(out, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The whole file is compared, so a second report or a prompt in it would fail. The address ends
  // in 0020 for TIVAL.GR0, where the reports above have 0030 for TIVAL.GR1.
  EXPECT_EQ(written, "\r\nFile not found in module TIVAL    at address 1100:0020\r\n");
  expect_terminal_restored(*session);
}

TEST_F(TerminalEndToEnd, TheCreditsWrapOnANarrowTerminal) {
  auto session = start(30, 30);
  ASSERT_TRUE(session->wait_until([&] { return shows_wall(*session, 30, 30); }, 10s));
  session->send("q");
  ASSERT_EQ(session->wait_exit(10s), std::optional<int>(0));
  const std::string credit = "Pictures and program by the author of TiVal";
  // The line has 43 characters, so at 30 columns it breaks inside "author": "au" ends row 3 and
  // the other 13 characters fill row 4. This pushes the date and the cursor one row lower than on
  // a wide terminal.
  EXPECT_EQ(session->row_text(3), credit.substr(0, 30));
  EXPECT_EQ(session->row_text(4), credit.substr(30));
  EXPECT_EQ(session->row_text(5), "28. Januar 1994");
  EXPECT_EQ(session->cursor_row(), 6) << "the shell prompt goes below the wrapped credits";
  EXPECT_EQ(session->cursor_column(), 0);
}

TEST_F(TerminalEndToEnd, HelpAndVersionAnswerWithoutTouchingTheTerminal) {
  struct Case {
    const char* argument;
    std::string starts_with;
  };
  const Case cases[] = {{"--help", "Usage: tival"}, {"--version", "tival 1."}};
  for (const auto& c : cases) {
    Redirection redirection;
    // The option comes second, so it must be recognised after an argument that is not an option.
    redirection.arguments = {"ignored", c.argument};
    PtySession session(dir_.string(), {"TERM=xterm-256color"}, 24, 80, redirection);
    ASSERT_EQ(session.wait_exit(10s), std::optional<int>(0)) << c.argument;
    EXPECT_TRUE(session.output().starts_with(c.starts_with)) << session.output();
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << c.argument << ": no escapes";
    EXPECT_EQ(session.settings().c_lflag, session.settings_before().c_lflag) << c.argument;
    // With nowhere to write the answer, the status says so and standard error tells why.
    Redirection full = Redirection::output_to("/dev/full");
    full.arguments = {c.argument};
    // Every write to /dev/full fails for lack of space, while standard error still goes to the
    // terminal. That is why the message is looked for in output(), even though standard output is
    // redirected.
    PtySession lost(dir_.string(), {"TERM=xterm-256color"}, 24, 80, full);
    ASSERT_EQ(lost.wait_exit(10s), std::optional<int>(1)) << c.argument << " to /dev/full";
    EXPECT_NE(lost.output().find("tival: cannot write to standard output: No space left on device"),
              std::string::npos)
        << c.argument << ": " << lost.output();
  }
}

// The last of the commands that set or reset the palette (or the background).
std::string last_of(const std::vector<std::string>& commands, std::string_view set,
                    std::string_view reset) {
  for (auto c = commands.rbegin(); c != commands.rend(); ++c) {
    if (c->starts_with(set) || *c == reset) return *c;
  }
  return "";
}

// A terminal that keeps only a palette, tells it and its background, and says nothing of
// direct colour, as plain xterm would without true colour.
QueryAnswers palette_only_terminal() {
  QueryAnswers answers;
  answers.device_attributes = "\x1b[?62;22c";
  answers.palette = "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\";
  answers.background = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\";
  return answers;
}

TEST_F(TerminalEndToEnd, APaletteOnlyTerminalShowsTheScreensColoursAndGetsItsOwnBackEveryWayOut) {
  const std::string screen_palette = "4;0;rgb:00/00/00;4;rgb:00/00/aa;2;rgb:00/aa/00;6;";
  const auto set_in = [&](const std::vector<std::string>& commands) {
    return last_of(commands, "4;", "104").starts_with(screen_palette) &&
           last_of(commands, "11;", "111") == "11;rgb:00/00/00" &&
           last_of(commands, "10;", "110") == "10;rgb:aa/aa/aa";
  };
  const auto put_back_in = [&](const std::vector<std::string>& commands) {
    return last_of(commands, "4;", "104") == "104" && last_of(commands, "11;", "111") == "111" &&
           last_of(commands, "10;", "110") == "110";
  };
  const auto palette_set = [&](const PtySession& session) {
    return set_in(session.unknown_commands());
  };
  const auto put_back = [&](const PtySession& session) {
    return put_back_in(session.unknown_commands());
  };
  // The commands from the first-th up to the last-th, not included.
  const auto between = [](const PtySession& session, std::size_t first, std::size_t last) {
    const auto& all = session.unknown_commands();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                    all.begin() + static_cast<std::ptrdiff_t>(last));
  };
  struct Case {
    const char* name = nullptr;
    std::function<void(PtySession&)> leave;
    int status = 0;
    bool missing_picture = false;
  };
  const Case cases[] = {
      {"the normal end", [](PtySession& s) { s.send("q"); }, 0},
      {"an error",
       [](PtySession& s) {
         s.wait_until([] { return false; }, 500ms);  // the prompt's pause
         s.send("x");
       },
       53,
       true},
      {"SIGTERM", [](PtySession& s) { s.signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGUSR1", [](PtySession& s) { s.signal(SIGUSR1); }, 128 + SIGUSR1},
      {"a crash", [](PtySession& s) { s.signal(SIGSEGV); }, 128 + SIGSEGV},
      {"a stop, a continue, then the end",
       [&](PtySession& s) {
         // The session's process group has no parent in its session, so the kernel lets
         // the stop pass without stopping and the colours come back at once, often in the
         // same read: what the terminal is sent after the stop is followed, in order.
         const std::size_t before = s.unknown_commands().size();
         std::size_t stopped = before;  // the commands up to the stop's last
         s.signal(SIGTSTP);
         EXPECT_TRUE(s.wait_until(
             [&] {
               for (; stopped < s.unknown_commands().size(); ++stopped) {
                 if (put_back_in(between(s, before, stopped + 1))) return true;
               }
               return false;
             },
             10s))
             << "the stop puts it back";
         s.signal(SIGCONT);
         EXPECT_TRUE(s.wait_until(
             [&] { return set_in(between(s, stopped + 1, s.unknown_commands().size())); }, 10s))
             << "the continue sets it";
         s.send("q");
       },
       0},
  };
  for (const auto& c : cases) {
    if (c.missing_picture) fs::remove(dir_ / "TIVAL.GR2");
    PtySession session(
        dir_.string(), {"TERM=xterm", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"}, 30, 100);
    session.answer_queries(palette_only_terminal());
    ASSERT_TRUE(session.wait_until([&] { return palette_set(session); }, 10s))
        << c.name << ": the screen's colours for the show";
    c.leave(session);
    EXPECT_EQ(session.wait_exit(10s), std::optional<int>(c.status)) << c.name;
    EXPECT_TRUE(put_back(session)) << c.name << ": the terminal's own colours after";
    if (c.status == 0) {
      EXPECT_EQ(session.row_text(1), "TiVal") << c.name;
    }
    expect_terminal_restored(session);
    SetUp();  // the pictures as they were
  }
}

TEST_F(TerminalEndToEnd, TheProbeTellsWhatWasAskedAndChosenAndShowsNothing) {
  struct Case {
    const char* name = nullptr;
    QueryAnswers answers;
    std::vector<std::string> lines;
  };
  QueryAnswers kitty;
  kitty.device_attributes = "\x1b[?62;22c";
  kitty.kitty_graphics = "\x1b_Gi=31;OK\x1b\\";
  kitty.cell_size = "\x1b[6;20;10t";
  QueryAnswers silent;
  const Case cases[] = {
      {"kitty",
       kitty,
       {"  \\033_Gi=31;OK\\033\\\\",
        "Renderer: kitty graphics: the terminal answered the kitty query",
        "Cell size: 10 x 20 px, from the terminal's answer to CSI 16 t",
        "none needed"}},
      {"silent", silent, {"Told:", "Renderer: half blocks", "Cell size: unknown"}},
  };
  for (const auto& c : cases) {
    Redirection redirection;
    redirection.arguments = {"--probe"};
    PtySession session(
        dir_.string(), {"TERM=xterm-256color", "LANG=C.UTF-8"}, 30, 100, redirection);
    session.answer_queries(c.answers);
    EXPECT_EQ(session.wait_exit(10s), std::optional<int>(0)) << c.name;
    const std::string& out = session.output();
    for (const std::string& line : c.lines) {
      EXPECT_NE(out.find(line), std::string::npos) << c.name << ": " << line << "\n" << out;
    }
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << c.name << ": no show";
    expect_terminal_restored(session);
  }
}

TEST_F(TerminalEndToEnd, ATerminalThatTellsOnlyItsTextAreaGetsAPictureAtFourToThree) {
  // No pixels in the window size and no cell size told, as VTE: 800 x 600 px over 100 x 30
  // cells is 8 x 20 px a cell, so the 4:3 picture spans the whole width, where cells of
  // 1:2 would leave 10 columns each side.
  struct Case {
    const char* name = nullptr;
    std::string text_area;
    int left = 0;
  };
  const Case cases[] = {
      {"the text area told", "\x1b[4;600;800t", 0},
      {"nothing told", "", 10},
  };
  for (const auto& c : cases) {
    PtySession session(
        dir_.string(),
        {"TERM=xterm-256color", "COLORTERM=truecolor", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"},
        30,
        100);
    QueryAnswers answers;
    answers.device_attributes = "\x1b[?62;22c";
    answers.text_area = c.text_area;
    session.answer_queries(answers);
    const auto picture_left = [&] {
      for (int column = 0; column < 100; ++column) {
        const ScreenCell cell = session.cell(15, column);
        if (cell.bg[0] != 0 || cell.bg[1] != 0 || cell.bg[2] != 0) return column;
      }
      return -1;
    };
    EXPECT_TRUE(session.wait_until([&] { return picture_left() == c.left; }, 10s))
        << c.name << ": the picture from column " << picture_left();
    session.send("q");
    EXPECT_EQ(session.wait_exit(10s), std::optional<int>(0)) << c.name;
  }
}

TEST_F(TerminalEndToEnd, ALocaleWithoutUtf8GetsThePictureInPlainBlanksAndTheCreditsExact) {
  struct Case {
    const char* name = nullptr;
    std::string locale;
    bool utf8 = false;
  };
  const Case cases[] = {
      {"POSIX", "LC_ALL=POSIX", false},
      {"C through LANG", "LANG=C", false},
      {"a Latin-1 locale the system lacks", "LANG=de_DE.ISO-8859-1", false},
      {"a UTF-8 locale the system lacks, by its name", "LC_CTYPE=xx_YY.utf8", true},
      {"C.UTF-8", "LANG=C.UTF-8", true},
  };
  for (const auto& c : cases) {
    PtySession session(
        dir_.string(),
        {"TERM=xterm-256color", "COLORTERM=truecolor", "TIVAL_DISPLAY=terminal", c.locale},
        30,
        100);
    ASSERT_TRUE(session.wait_until([&] { return shows_wall(session, 30, 100); }, 10s))
        << c.name << ": the quarters in their colours";
    // A blink drawn too, whose corner patch splits cells between two colours.
    const auto frames_drawn = [&] {
      std::size_t count = 0;
      for (std::size_t at = 0; (at = session.output().find("\x1b[?2026l", at)) != std::string::npos;
           ++at) {
        ++count;
      }
      return count;
    };
    EXPECT_TRUE(session.wait_until([&] { return frames_drawn() >= 2; }, 10s)) << c.name;
    session.send("q");
    EXPECT_EQ(session.wait_exit(10s), std::optional<int>(0)) << c.name;
    EXPECT_EQ(session.row_text(1), "TiVal") << c.name;
    EXPECT_EQ(session.row_text(4), "28. Januar 1994") << c.name;
    const std::string& out = session.output();
    const bool all_ascii = std::all_of(
        out.begin(), out.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    EXPECT_EQ(all_ascii, !c.utf8) << c.name << ": only what the character set has";
    EXPECT_EQ(out.find("\xE2\x96\x80") != std::string::npos, c.utf8) << c.name << ": half blocks";
  }
}

// A colour as X11 writes it (rgb:r/g/b, 1 to 4 hex digits a channel) at 16 bits a
// channel, so that rgb:ff/00/00 and rgb:ffff/0000/0000 compare equal.
std::string sixteen_bits(std::string_view told_colour) {
  if (!told_colour.starts_with("rgb:")) return "?" + std::string(told_colour);
  told_colour.remove_prefix(4);
  std::string out;
  for (int channel = 0; channel < 3; ++channel) {
    const std::size_t end = channel < 2 ? told_colour.find('/') : told_colour.size();
    const std::string digits(told_colour.substr(0, end));
    const unsigned long top = (1UL << (4 * digits.size())) - 1;
    const unsigned long value = std::stoul(digits, nullptr, 16);
    char text[8];
    std::snprintf(text, sizeof text, "%04lx", (value * 65535 + top / 2) / top);
    out += text;
    told_colour.remove_prefix(end == std::string_view::npos ? told_colour.size() : end + 1);
  }
  return out;
}

// The colours of a terminal that takes OSC 4, 10 and 11 but ignores the resets
// (OSC 104, 110, 111), after the commands, starting from its told colours.
std::map<std::string, std::string> colours_ignoring_resets(
    std::map<std::string, std::string> colours, const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at; (at = command.find(';', from)) != std::string::npos; from = at + 1) {
      fields.push_back(command.substr(from, at - from));
    }
    fields.push_back(command.substr(from));
    if (fields[0] == "4") {
      for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
        colours["4;" + fields[i]] = sixteen_bits(fields[i + 1]);
      }
    } else if ((fields[0] == "10" || fields[0] == "11") && fields.size() == 2) {
      colours[fields[0]] = sixteen_bits(fields[1]);
    }
  }
  return colours;
}

TEST_F(TerminalEndToEnd, ATerminalThatIgnoresTheResetsEndsWithTheColoursItTold) {
  // A light theme with a palette of its own, told in full.
  QueryAnswers answers;
  answers.device_attributes = "\x1b[?62;22c";
  std::map<std::string, std::string> told;
  for (int n = 0; n < 16; ++n) {
    char told_colour[32];
    std::snprintf(told_colour,
                  sizeof told_colour,
                  "rgb:%04x/%04x/%04x",
                  0x1000 * n + 1,
                  0xfff0 - n,
                  0x0101 * n);
    answers.palette_entries[static_cast<std::size_t>(n)] =
        "\x1b]4;" + std::to_string(n) + ";" + told_colour + "\x1b\\";
    told["4;" + std::to_string(n)] = sixteen_bits(told_colour);
  }
  answers.foreground = "\x1b]10;rgb:0000/0000/0000\a";
  answers.background = "\x1b]11;rgb:ff/ff/ee\x1b\\";
  told["10"] = sixteen_bits("rgb:0000/0000/0000");
  told["11"] = sixteen_bits("rgb:ffff/ffff/eeee");
  struct Case {
    const char* name = nullptr;
    std::function<void(PtySession&)> leave;
    int status = 0;
  };
  const Case cases[] = {
      {"the normal end", [](PtySession& s) { s.send("q"); }, 0},
      {"SIGTERM", [](PtySession& s) { s.signal(SIGTERM); }, 128 + SIGTERM},
      {"a crash", [](PtySession& s) { s.signal(SIGSEGV); }, 128 + SIGSEGV},
  };
  for (const auto& c : cases) {
    PtySession session(
        dir_.string(), {"TERM=xterm", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"}, 30, 100);
    session.answer_queries(answers);
    ASSERT_TRUE(session.wait_until(
        [&] {
          return colours_ignoring_resets(told, session.unknown_commands())["11"] == "000000000000";
        },
        10s))
        << c.name << ": the black screen for the show";
    EXPECT_NE(colours_ignoring_resets(told, session.unknown_commands()), told)
        << c.name << ": the screen's palette for the show";
    c.leave(session);
    EXPECT_EQ(session.wait_exit(10s), std::optional<int>(c.status)) << c.name;
    EXPECT_EQ(colours_ignoring_resets(told, session.unknown_commands()), told)
        << c.name << ": the colours it began with";
    expect_terminal_restored(session);
  }
}

TEST_F(TerminalEndToEnd, ATerminalThatKeepsDirectColourGetsTrueColourAndKeepsItsPalette) {
  PtySession session(
      dir_.string(), {"TERM=xterm", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"}, 30, 100);
  QueryAnswers answers = palette_only_terminal();
  answers.direct_colour = "\x1bP1$r0;48:2::1:2:3m\x1b\\";
  session.answer_queries(answers);
  ASSERT_TRUE(session.wait_until([&] { return shows_wall(session, 30, 100); }, 10s))
      << "the quarters in their exact colours";
  const std::string last_palette = last_of(session.unknown_commands(), "4;0;", "104");
  EXPECT_TRUE(last_palette.empty() || last_palette.ends_with(";?"))
      << "the palette asked, never set: " << last_palette;
  session.send("q");
  EXPECT_EQ(session.wait_exit(10s), std::optional<int>(0));
  EXPECT_EQ(last_of(session.unknown_commands(), "11;", "111"), "111");
}

TEST_F(TerminalEndToEnd, KeysTypedAfterTheKeyThatEndsTheShowReachTheShell) {
  Redirection redirection;
  redirection.shell_after = "IFS= read -r typed; echo \"typed: $typed\"";
  PtySession session(
      dir_.string(),
      {"TERM=xterm-256color", "COLORTERM=truecolor", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"},
      30,
      100,
      redirection);
  ASSERT_TRUE(session.wait_until([&] { return shows_wall(session, 30, 100); }, 10s));
  session.send("qabc");
  ASSERT_TRUE(session.wait_until([&] { return session.row_text(1) == "TiVal"; }, 10s))
      << "the credits";
  session.wait_until([] { return false; }, 300ms);  // the show has ended
  session.send("\r");
  EXPECT_EQ(session.wait_exit(10s), std::optional<int>(0));
  EXPECT_NE(session.output().find("typed: abc"), std::string::npos) << session.output();
}

// What reaches the shell after the show: the keys typed before it started and while the
// terminal was asked, that the show did not use, in their order; never an answer of
// the terminal, even one that comes after the wait for it, when the show ends early.
TEST_F(TerminalEndToEnd, TheShellGetsTheKeysTheShowDidNotUseAndNoAnswer) {
  enum class Ending : std::uint8_t { Key, InputFromNull, Terminate };
  struct Case {
    const char* name = nullptr;
    std::string typed_before;  // before the program starts
    QueryAnswers answers;
    Ending ending = Ending::Key;
    std::string shell_gets;
  };
  QueryAnswers answering;
  answering.device_attributes = "\x1b[?62;22c";
  answering.background = "\x1b]11;rgb:0000/0000/0000\x1b\\";
  QueryAnswers late = answering;
  late.answer_delay_ms = 300;
  QueryAnswers later = answering;
  later.answer_delay_ms = 140;
  QueryAnswers typed_at_20_ms;
  typed_at_20_ms.typed_first = "kl";
  typed_at_20_ms.typed_delay_ms = 20;
  QueryAnswers line_at_20_ms = typed_at_20_ms;
  line_at_20_ms.typed_first = "kls\r";  // Enter typed in raw mode ends the shell's line
  QueryAnswers typed_at_20_ms_answering = answering;
  typed_at_20_ms_answering.typed_first = "kl";
  typed_at_20_ms_answering.typed_delay_ms = 20;
  const Case cases[] = {
      {"typed before the start, silent terminal", "abc", {}, Ending::Key, "bc"},
      {"typed before the start, answering terminal", "abc", answering, Ending::Key, "bc"},
      {"typed with escapes before the start", "a\x1b[Ab", {}, Ending::Key, "\x1b[Ab"},
      {"typed at 20 ms, silent terminal", "", typed_at_20_ms, Ending::Key, "l"},
      {"typed at 20 ms, answering terminal", "", typed_at_20_ms_answering, Ending::Key, "l"},
      {"a line typed at 20 ms", "", line_at_20_ms, Ending::Key, "ls"},
      {"answers after the wait, input from /dev/null", "", late, Ending::InputFromNull, ""},
      {"answers after the wait, a key typed before", "x", late, Ending::Key, ""},
      {"answers after the wait, typed before", "xyz", late, Ending::Key, "yz"},
      {"answers after the wait, SIGTERM at 120 ms", "", later, Ending::Terminate, ""},
  };
  for (const auto& c : cases) {
    Redirection redirection;
    redirection.program_input_from_null = c.ending == Ending::InputFromNull;
    redirection.shell_after = "echo '(shell)'; IFS= read -r typed; printf '(typed: %s)' \"$typed\"";
    PtySession session(
        dir_.string(),
        {"TERM=xterm-256color", "COLORTERM=truecolor", "TIVAL_DISPLAY=terminal", "LANG=C.UTF-8"},
        30,
        100,
        redirection);
    if (!c.typed_before.empty()) session.send(c.typed_before);
    session.answer_queries(c.answers);
    if (c.ending == Ending::Terminate) {
      // Timed from the questions, which a loaded machine may let the show ask late: the
      // answers come 20 ms after the signal, within the wait for them at the end.
      ASSERT_TRUE(session.wait_until(
          [&] { return session.output().find("\x1b[c") != std::string::npos; }, 10s))
          << c.name << ": the show asked nothing";
      const auto asked = std::chrono::steady_clock::now();
      session.wait_until([&] { return std::chrono::steady_clock::now() - asked >= 120ms; }, 1s);
      session.signal_program(SIGTERM);
    }
    ASSERT_TRUE(session.wait_until(
        [&] { return session.output().find("(shell)") != std::string::npos; }, 10s))
        << c.name << ": the show ended";
    ASSERT_TRUE(session.wait_until([&] { return session.sent_everything(); }, 10s))
        << c.name << ": every answer was sent";
    session.send("\r");
    EXPECT_EQ(session.wait_exit(10s), std::optional<int>(0)) << c.name;
    const std::string expected = "(typed: " + c.shell_gets + ")";
    EXPECT_NE(session.output().find(expected), std::string::npos)
        << c.name << ": the shell read what follows (typed: ...) in\n"
        << session.output().substr(session.output().find("(shell)"));
  }
}

}  // namespace
}  // namespace tival::testing
