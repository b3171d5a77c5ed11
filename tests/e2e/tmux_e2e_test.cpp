// The show inside a real tmux, whose client runs on a small recording terminal: with
// passthrough on and a terminal that takes kitty's Unicode placeholders, the wall is
// four images uploaded once, the pane's cells name them and a blink chooses the frame an
// image shows; otherwise half blocks in direct colour. Skipped where tmux is not
// installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "colour/palette.h"
#include "graphics/picture_file.h"
#include "support/kitty_cells.h"
#include "support/outer_terminal.h"
#include "support/png_pixels.h"
#include "support/temp_directory.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 4> quarter_colours{1, 4, 2, 14};
constexpr int rows = 30;
constexpr int columns = 100;
// How long a wait on tmux or the show may take before it counts as a failure: ample on
// a loaded two-processor machine, and never waited out when all is well.
constexpr auto deadline = 30s;

class TmuxEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (output_of({"tmux", "-V"}).empty()) GTEST_SKIP() << "tmux is not installed";
    for (int k = 0; k < 4; ++k) {
      graphics::IndexedImage base{160, 100, std::vector<std::uint8_t>(16'000, quarter_colours[k])};
      graphics::IndexedImage alternate = base;
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) alternate.pixels[static_cast<std::size_t>(y * 160 + x)] = 15;
      }
      const auto bytes = graphics::encode_picture_file(base, alternate);
      std::ofstream(dir_ / ("TIVAL.GR" + std::to_string(k)), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }

  void TearDown() override {
    if (fs::exists(socket())) output_of({"tmux", "-S", socket(), "kill-server"});
  }

  [[nodiscard]] std::string socket() const { return (dir_ / "tmux.socket").string(); }

  // tmux on the recording terminal, running the show in its one pane.
  // With split, the window has a second pane, beside the show's, before the show starts.
  // With reattach, the terminal attaches again to the session once its client detaches,
  // as a user does on the same terminal.
  // With arguments, the show is run with them (after its name, as a shell reads them).
  std::unique_ptr<OuterTerminal> start(bool passthrough, OuterAnswers answers = {},
                                       bool split = false, bool reattach = false,
                                       const std::string& arguments = "") {
    const fs::path config = dir_ / "tmux.conf";
    std::ofstream(config) << "set -g status off\n"
                          << "set -g escape-time 0\n"
                          << "set -g default-terminal tmux-256color\n"
                          << "set -g allow-passthrough " << (passthrough ? "on" : "off") << '\n';
    // The show starts once the pane is on the terminal, as when a user types its name:
    // tmux drops what passes through while it has still to draw the pane.
    const std::string command =
        "printf 'ready to start'; read go; cd '" + dir_.string() +
        "' && exec env -u COLORTERM TIVAL_DISPLAY=terminal LANG=C.UTF-8 '" TIVAL_BINARY "'" +
        arguments;
    std::vector<std::string> argv{
        "tmux", "-S", socket(), "-f", config.string(), "new-session", "-s", "show", command};
    if (reattach) {
      argv.insert(argv.begin(),
                  {"sh", "-c", "tmux \"$@\" && exec tmux -S \"$0\" attach -t show", socket()});
      argv.erase(argv.begin() + 4);
    }
    auto outer = std::make_unique<OuterTerminal>(
        argv,
        std::vector<std::string>{
            "TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + dir_.string()},
        rows,
        columns,
        8,
        16,
        answers);
    EXPECT_TRUE(outer->wait_until(
        [&] { return outer->output().find("ready to start") != std::string::npos; }, deadline));
    if (split) {
      EXPECT_FALSE(tmux({"split-window", "-h", "-d", "-t", "show:0.0", "cat"}).empty());
    }
    output_of({"tmux", "-S", socket(), "send-keys", "-t", "show:0.0", "Enter"});
    return outer;
  }

  // A tmux command against the test's server; what it wrote, and a line where it wrote
  // nothing but succeeded.
  [[nodiscard]] std::string tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"tmux", "-S", socket()});
    arguments.insert(arguments.end(), {";", "display-message", "-p", "done"});
    return output_of(arguments);
  }

  // The pane's text as tmux keeps it, with its colours.
  [[nodiscard]] std::string pane_text(const std::string& target = "show") const {
    return output_of({"tmux", "-S", socket(), "capture-pane", "-p", "-e", "-N", "-t", target});
  }

  // The pane as tmux keeps it.
  [[nodiscard]] KittyCells pane(const std::string& target = "show") const {
    std::string text = pane_text(target);
    std::string lines;
    for (const char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    KittyCells cells(columns, rows);
    cells.feed(lines);
    return cells;
  }

  TempDirectory temp_;
  const fs::path dir_ = temp_.path();
};

std::set<std::string> uploaded_ids(const std::vector<KittyCommand>& commands) {
  std::set<std::string> ids;
  for (const KittyCommand& command : commands) {
    if (command.key("a") == "t") ids.insert(command.key("i"));
  }
  return ids;
}

int count_of(const std::vector<KittyCommand>& commands, const std::string& action) {
  int count = 0;
  for (const KittyCommand& command : commands) count += command.key("a") == action ? 1 : 0;
  return count;
}

// The ids the pane's placeholder cells name, each cell checked for its diacritics
// against the row and column of its quarter.
struct PaneImages {
  std::set<int> ids;
  int placeholders = 0;
  int wrong = 0;
};

PaneImages pane_images(const KittyCells& cells) {
  PaneImages seen;
  // Each quarter's top-left placeholder: its row and column diacritics are 0.
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const TextCell& cell = cells.at(row, column);
      if (cell.text.empty() || cell.text[0] != 0x10EEEE) continue;
      ++seen.placeholders;
      seen.ids.insert(cell.foreground);
      if (cell.text.size() != 3 || cell.foreground < 16) {
        ++seen.wrong;
        continue;
      }
      const int r = diacritic_index(cell.text[1]);
      const int c = diacritic_index(cell.text[2]);
      // The cell r rows up and c columns left starts the quarter and names the same image.
      const TextCell& origin = cells.at(row - r, column - c);
      const bool starts = origin.text.size() == 3 && diacritic_index(origin.text[1]) == 0 &&
                          diacritic_index(origin.text[2]) == 0 &&
                          origin.foreground == cell.foreground;
      if (r < 0 || c < 0 || !starts) ++seen.wrong;
    }
  }
  return seen;
}

// The image each quarter's cells name, read at the quarter's first cell (whose
// diacritics name row 0 and column 0), the quarters from the top left, row by row; 0
// for a quarter not found.
std::array<int, 4> quarter_ids(const KittyCells& cells) {
  std::array<int, 4> ids{};
  std::size_t found = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns && found < ids.size(); ++column) {
      const TextCell& cell = cells.at(row, column);
      if (cell.text.size() == 3 && cell.text[0] == 0x10EEEE && diacritic_index(cell.text[1]) == 0 &&
          diacritic_index(cell.text[2]) == 0) {
        ids[found++] = cell.foreground;
      }
    }
  }
  return ids;
}

// Which of its quarter's two pictures an image kept by the terminal shows: the
// quarter's colour in the middle, and in the top-left corner that colour or the white of
// the other picture.
enum class Shows : std::uint8_t { Base, Alternate, Wrong };

Shows picture_shown(const KeptImage& image, int quarter) {
  const auto png = read_indexed_png(image.shown_data());
  if (!png || png->width < 2 || png->height < 2) return Shows::Wrong;
  const auto& palette = colour::standard_palette;
  const auto colour = palette[quarter_colours[static_cast<std::size_t>(quarter)]];
  const auto middle =
      png->pixels[static_cast<std::size_t>((png->height / 2) * png->width + png->width / 2)];
  if (middle != colour) return Shows::Wrong;
  if (png->pixels[0] == colour) return Shows::Base;
  if (png->pixels[0] == palette[15]) return Shows::Alternate;
  return Shows::Wrong;
}

// The ends of the choices of the frames shown (each quarter's, one after the other) in
// what reached the terminal, tmux's passthrough unwrapped.
std::vector<std::size_t> choice_ends(const std::string& seen) {
  std::vector<std::size_t> ends;
  const std::string begin = "\x1b_Ga=a,";
  const std::string end = "\x1b\\";
  for (std::size_t at = seen.find(begin); at != std::string::npos; at = seen.find(begin, at)) {
    const std::size_t stop = seen.find(end, at);
    if (stop == std::string::npos) break;
    // The next quarter's choice straight after: the same blink.
    if (!ends.empty() && ends.back() == at) ends.pop_back();
    ends.push_back(stop + end.size());
    at = stop;
  }
  return ends;
}

// The quarters whose image the terminal lacks or shows in no picture of the quarter,
// after the bytes up to up_to; in words.
std::string wrong_pictures(const OuterTerminal& outer, const std::array<int, 4>& ids,
                           std::size_t up_to, std::array<int, 4>* alternates = nullptr) {
  const KittyCells kept = outer.kept(up_to);
  std::string wrong;
  for (int k = 0; k < 4; ++k) {
    const auto image = kept.images().find(std::to_string(ids[static_cast<std::size_t>(k)]));
    const Shows shows =
        image == kept.images().end() ? Shows::Wrong : picture_shown(image->second, k);
    if (shows == Shows::Wrong) wrong += " " + std::to_string(k);
    if (alternates != nullptr && shows == Shows::Alternate)
      ++(*alternates)[static_cast<std::size_t>(k)];
  }
  return wrong;
}

// The UTF-8 of the placeholder: a sign that cells were drawn.
constexpr std::string_view placeholder_utf8 = "\xf4\x8e\xbb\xae";

TEST_F(TmuxEndToEnd, WithPassthroughTheWallIsKittyImagesNamedByPlaceholderCells) {
  auto outer = start(true);
  // Four images and their virtual placements reach the terminal, unwrapped.
  ASSERT_TRUE(outer->wait_until([&] { return count_of(outer->commands(), "p") >= 4; }, deadline))
      << "the uploads: " << outer->output().size() << " bytes seen";
  for (const KittyCommand& command : outer->commands()) {
    if (command.key("a") == "p") {
      EXPECT_EQ(command.key("U"), "1");
      EXPECT_EQ(command.key("q"), "2");
    }
  }
  PaneImages wall;
  ASSERT_TRUE(outer->wait_until(
      [&] {
        wall = pane_images(pane());
        return wall.ids.size() == 4;
      },
      deadline))
      << "the pane's placeholders";
  EXPECT_EQ(wall.wrong, 0) << "cells whose diacritics or id are wrong";
  // 30 rows of 8 x 16 cells: 80 x 30 cells of picture.
  EXPECT_EQ(wall.placeholders, 80 * 30);
  // Each image named reached the terminal (read on, as the pane may be ahead of what
  // was read of the terminal's bytes).
  const auto all_uploaded = [&] {
    const auto uploaded = uploaded_ids(outer->commands());
    return std::all_of(wall.ids.begin(), wall.ids.end(), [&](int id) {
      return uploaded.contains(std::to_string(id));
    });
  };
  EXPECT_TRUE(outer->wait_until(all_uploaded, deadline))
      << ::testing::PrintToString(wall.ids) << " named, sent "
      << ::testing::PrintToString(uploaded_ids(outer->commands()));
  // The blinks: each is the choice of the frame each quarter's image shows; a quarter's
  // other picture is sent, as a frame of its image, the first time it shows.
  const std::array<int, 4> ids = quarter_ids(pane());
  ASSERT_TRUE(outer->wait_until([&] { return choice_ends(outer->output()).size() >= 10; }, 20s))
      << "frames chosen";
  const std::string seen = outer->output();
  const auto ends = choice_ends(seen);
  std::array<int, 4> alternates{};
  for (std::size_t b = 0; b < ends.size(); ++b) {
    EXPECT_EQ(wrong_pictures(*outer, ids, ends[b], &alternates), "")
        << "quarters wrong after choice " << b;
  }
  EXPECT_GT(alternates[0] + alternates[1] + alternates[2] + alternates[3], 0)
      << "a blink shows a quarter's other picture";
  const KittyCells kept = outer->kept();
  EXPECT_EQ(kept.missed(), 0) << "a frame chosen that the terminal lacks";
  for (const auto& [id, image] : kept.images()) {
    EXPECT_LE(image.frames.size(), 2U) << "image " << id << ": each picture once";
  }
  // The frames in the order the show numbers them: the wall's picture first, then the
  // blink's; so a choice names the picture meant.
  for (int k = 0; k < 4; ++k) {
    KeptImage image = kept.images().at(std::to_string(ids[static_cast<std::size_t>(k)]));
    for (std::size_t frame = 1; frame <= image.frames.size(); ++frame) {
      image.shown = frame;
      EXPECT_EQ(picture_shown(image, k), frame == 1 ? Shows::Base : Shows::Alternate)
          << "quarter " << k << " frame " << frame;
    }
  }
  // Each image made once; once more whole where its first blink came while tmux may
  // have dropped it, redrawing the pane after the switch to the graphics screen.
  std::map<std::string, int> made;
  for (const KittyCommand& command : kept.commands()) {
    if (command.key("a") == "t") ++made[command.key("i")];
  }
  for (const auto& [id, times] : made) EXPECT_LE(times, 2) << "image " << id << " made again";
  // After the first blinks, a blink writes no cell and, but for a picture shown the first
  // time, no image: the choice alone, a few bytes.
  for (std::size_t b = 3; b < ends.size(); ++b) {
    const std::string between = seen.substr(ends[b - 1], ends[b] - ends[b - 1]);
    EXPECT_EQ(between.find(placeholder_utf8), std::string::npos) << "cells written at blink " << b;
    EXPECT_EQ(between.find("_Ga=t"), std::string::npos) << "an image sent again at blink " << b;
    if (between.find("_Ga=f") == std::string::npos) {
      EXPECT_LT(between.size(), 300U) << "blink " << b;
    }
  }
  output_of({"tmux", "-S", socket(), "send-keys", "-t", "show", "q"});
  ASSERT_TRUE(outer->wait_exit(deadline)) << "tmux ends with the show";
  // Every image sent is deleted after the last one.
  const auto all = outer->commands();
  std::size_t last_upload = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].key("a") == "t" || all[i].key("a") == "p") last_upload = i;
  }
  std::set<std::string> deleted;
  for (std::size_t i = last_upload; i < all.size(); ++i) {
    if (all[i].key("a") == "d" && all[i].key("d") == "I") deleted.insert(all[i].key("i"));
  }
  for (const std::string& id : uploaded_ids(all)) EXPECT_TRUE(deleted.contains(id)) << id;
}

// A pane switch, a window switch, a detach and an attach: tmux draws the pane's
// placeholder cells again, as they are text, and the images stay in the terminal; the
// show sends none again, and its end leaves none.
TEST_F(TmuxEndToEnd, ThePictureSurvivesSwitchesAndADetach) {
  using Commands = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name = nullptr;
    bool split = false;     // the show's pane shares the window with another
    bool reattach = false;  // the terminal attaches again once detached
    Commands away;          // the show's pane out of sight
    Commands back;
    const char* away_seen = "";  // what the terminal shows while it is away
  };
  const Case cases[] = {
      {"a pane switch",
       true,
       false,
       {{"select-pane", "-t", "show:0.1"}, {"resize-pane", "-Z", "-t", "show:0.1"}},
       {{"resize-pane", "-Z", "-t", "show:0.1"}, {"select-pane", "-t", "show:0.0"}},
       ""},
      {"a window switch",
       false,
       false,
       {{"new-window", "-t", "show", "cat"}},
       {{"select-window", "-t", "show:0"}},
       ""},
      {"a detach and attach", false, true, {{"detach-client", "-s", "show"}}, {}, "[detached"},
  };
  for (const Case& c : cases) {
    auto outer = start(true, {}, c.split, c.reattach);
    // The show settles: the wall's images named, and the first blinks past (what tmux
    // may have dropped after the switch to the graphics screen is sent again with the
    // frame after).
    ASSERT_TRUE(outer->wait_until(
        [&] {
          return pane_images(pane("show:0.0")).ids.size() == 4 &&
                 choice_ends(outer->output()).size() >= 4;
        },
        20s))
        << c.name << ": the wall and its first blinks";
    const std::array<int, 4> ids = quarter_ids(pane("show:0.0"));
    const std::size_t mark = outer->output().size();
    const std::set<std::string> held = uploaded_ids(outer->commands());
    for (const auto& command : c.away) EXPECT_FALSE(tmux(command).empty()) << c.name;
    std::size_t away = 0;
    if (*c.away_seen != '\0') {
      // What the terminal shows next begins after that line (a new client may already be
      // drawing when the line is read): the redraw is read from its first byte.
      EXPECT_TRUE(outer->wait_until(
          [&] {
            const std::string seen = outer->output();
            const std::size_t at = seen.find(c.away_seen, mark);
            const std::size_t line_end = at == std::string::npos ? at : seen.find('\n', at);
            if (line_end != std::string::npos) away = line_end + 1;
            return line_end != std::string::npos;
          },
          deadline))
          << c.name;
    } else {
      away = outer->output().size();
    }
    for (const auto& command : c.back) EXPECT_FALSE(tmux(command).empty()) << c.name;
    // What the terminal shows since: the pane's cells as tmux keeps them, each a
    // placeholder with its diacritics, naming images the terminal holds.
    PaneImages kept;
    PaneImages drawn;
    const auto redrawn = [&] {
      kept = pane_images(pane("show:0.0"));
      KittyCells screen(columns, rows);
      screen.feed(std::string_view(outer->output()).substr(away));
      drawn = pane_images(screen);
      // A blink written while this was read leaves a quarter half drawn: read on.
      return kept.ids.size() == 4 && kept.wrong == 0 && drawn.ids == kept.ids &&
             drawn.placeholders == kept.placeholders && drawn.wrong == 0;
    };
    EXPECT_TRUE(outer->wait_until(redrawn, deadline))
        << c.name << ": the pane names " << ::testing::PrintToString(kept.ids) << " in "
        << kept.placeholders << " cells, the terminal shows " << ::testing::PrintToString(drawn.ids)
        << " in " << drawn.placeholders;
    EXPECT_EQ(kept.wrong, 0) << c.name;
    EXPECT_EQ(drawn.wrong, 0) << c.name;
    const auto uploaded = uploaded_ids(outer->commands());
    for (const int id : drawn.ids) EXPECT_TRUE(uploaded.contains(std::to_string(id))) << c.name;
    // The terminal still keeps each quarter's image, showing a picture of the quarter;
    // the blinks go on, each choice a frame the terminal has.
    EXPECT_EQ(wrong_pictures(*outer, ids, outer->output().size()), "") << c.name << ": back";
    const std::size_t back = choice_ends(outer->output()).size();
    EXPECT_TRUE(outer->wait_until([&] { return choice_ends(outer->output()).size() >= back + 2; },
                                  deadline))
        << c.name << ": blinks after";
    const std::string after = outer->output();
    for (const std::size_t end : choice_ends(after)) {
      EXPECT_EQ(wrong_pictures(*outer, ids, end), "") << c.name << ": at byte " << end;
    }
    EXPECT_EQ(outer->kept().missed(), 0) << c.name << ": a frame chosen that the terminal lacks";
    // Since the switch, no image made again (a quarter's other picture shown for the
    // first time comes as a frame of its image) and none deleted.
    KittyCells since(1, 1);
    since.feed(std::string_view(outer->output()).substr(mark));
    for (const KittyCommand& command : since.commands()) {
      EXPECT_FALSE(command.key("a") == "t" && held.contains(command.key("i")))
          << c.name << ": image " << command.key("i") << " sent again";
      EXPECT_NE(command.key("a"), "d") << c.name << ": image " << command.key("i") << " deleted";
    }
    // The end deletes every image sent.
    EXPECT_FALSE(tmux({"send-keys", "-t", "show:0.0", "q"}).empty()) << c.name;
    const auto all_deleted = [&] {
      const auto all = outer->commands();
      std::size_t last_upload = 0;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].key("a") == "t" || all[i].key("a") == "p") last_upload = i;
      }
      std::set<std::string> deleted;
      for (std::size_t i = last_upload; i < all.size(); ++i) {
        if (all[i].key("a") == "d" && all[i].key("d") == "I") deleted.insert(all[i].key("i"));
      }
      const auto sent = uploaded_ids(all);
      return std::all_of(
          sent.begin(), sent.end(), [&](const std::string& id) { return deleted.contains(id); });
    };
    EXPECT_TRUE(outer->wait_until(all_deleted, deadline)) << c.name << ": an image left";
    output_of({"tmux", "-S", socket(), "kill-server"});
    EXPECT_TRUE(outer->wait_exit(deadline)) << c.name;
  }
}

// A key, a signal or a hang-up of the show's terminal: each way out deletes, after the
// last upload, every image the show sent, and the pane is left.
TEST_F(TmuxEndToEnd, EveryWayOutDeletesEveryImage) {
  struct Case {
    const char* name = nullptr;
    int signal = 0;  // sent to the show; 0: a key
  };
  const Case cases[] = {{"a key", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    auto outer = start(true);
    ASSERT_TRUE(outer->wait_until([&] { return choice_ends(outer->output()).size() >= 3; }, 20s))
        << c.name << ": the wall and a blink";
    if (c.signal == 0) {
      EXPECT_FALSE(tmux({"send-keys", "-t", "show", "q"}).empty()) << c.name;
    } else {
      // The pane's process is the show (its command ends by exec).
      std::string pid =
          output_of({"tmux", "-S", socket(), "display-message", "-p", "-t", "show", "#{pane_pid}"});
      while (!pid.empty() && pid.back() == '\n') pid.pop_back();
      ASSERT_FALSE(pid.empty()) << c.name;
      EXPECT_EQ(::kill(static_cast<pid_t>(std::stol(pid)), c.signal), 0) << c.name;
    }
    const auto all_deleted = [&] {
      const auto all = outer->commands();
      std::size_t last_upload = 0;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].key("a") == "t" || all[i].key("a") == "f" || all[i].key("a") == "p") {
          last_upload = i;
        }
      }
      std::set<std::string> deleted;
      for (std::size_t i = last_upload; i < all.size(); ++i) {
        if (all[i].key("a") == "d" && all[i].key("d") == "I") deleted.insert(all[i].key("i"));
      }
      const auto sent = uploaded_ids(all);
      return !sent.empty() && std::all_of(sent.begin(), sent.end(), [&](const std::string& id) {
        return deleted.contains(id);
      });
    };
    EXPECT_TRUE(outer->wait_until(all_deleted, deadline)) << c.name << ": an image left";
    EXPECT_TRUE(outer->kept().images().empty()) << c.name << ": the terminal keeps an image";
    EXPECT_TRUE(outer->wait_exit(deadline)) << c.name << ": tmux ends with the show";
    output_of({"tmux", "-S", socket(), "kill-server"});
  }
}

// What the start-up heard through tmux's passthrough, as tival --probe tells it: the
// terminal's answers come back through tmux (the mode report asked after the kitty query
// ends the wait where there is no placeholder answer), and nothing with the passthrough
// off.
TEST_F(TmuxEndToEnd, TheProbeTellsWhatCameThroughThePassthrough) {
  struct Case {
    const char* name = nullptr;
    bool passthrough = false;
    OuterAnswers answers;
    const char* reason = nullptr;  // in the probe's words
    const char* hint = nullptr;    // what would give a better picture, "" for none
  };
  const Case cases[] = {
      {"passthrough off",
       false,
       {},
       "inside tmux no answer came through tmux's passthrough",
       "set -g allow-passthrough on"},
      {"a kitty without placeholders",
       true,
       {true, false},
       "tmux's terminal answered through tmux's passthrough, but has no kitty images",
       "tmux's terminal shows no kitty images by Unicode placeholders"},
      {"a kitty with placeholders",
       true,
       {},
       "that it shows kitty images by Unicode placeholders",
       ""},
  };
  for (const Case& c : cases) {
    const fs::path report = dir_ / "probe.txt";
    fs::remove(report);
    auto outer =
        start(c.passthrough, c.answers, false, false, " --probe > '" + report.string() + "'");
    EXPECT_TRUE(outer->wait_exit(deadline)) << c.name << ": the probe ends, and tmux with it";
    std::ifstream in(report);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ":\n" << text;
    EXPECT_NE(text.find(c.hint), std::string::npos) << c.name << ":\n" << text;
    // Where the passthrough is on, nothing tells to turn it on.
    EXPECT_EQ(text.find("set -g allow-passthrough on") != std::string::npos, !c.passthrough)
        << c.name << ":\n"
        << text;
    output_of({"tmux", "-S", socket(), "kill-server"});
  }
}

TEST_F(TmuxEndToEnd, WithoutPassthroughOrPlaceholdersHalfBlocksInDirectColour) {
  struct Case {
    const char* name = nullptr;
    bool passthrough = false;
    OuterAnswers answers;
  };
  const Case cases[] = {
      {"passthrough off", false, {}},
      {"a kitty without placeholders", true, {true, false}},
  };
  const auto& palette = colour::standard_palette;
  for (const Case& c : cases) {
    auto outer = start(c.passthrough, c.answers);
    // The middle of each quarter in its exact colour as a direct-colour background.
    std::string last_seen;
    const auto shows_wall = [&] {
      const KittyCells cells = pane();
      for (int k = 0; k < 4; ++k) {
        const auto rgb = palette[quarter_colours[static_cast<std::size_t>(k)]];
        const long wanted = (long{rgb.red} << 16) | (long{rgb.green} << 8) | rgb.blue;
        const int row = 7 + (k / 2) * 15;
        const int column = 10 + 20 + (k % 2) * 40;
        if (cells.at(row, column).background != wanted) {
          last_seen = std::to_string(k) + ": " + std::to_string(cells.at(row, column).background);
          return false;
        }
      }
      return true;
    };
    EXPECT_TRUE(outer->wait_until(shows_wall, deadline)) << c.name << ": " << last_seen;
    EXPECT_EQ(count_of(outer->commands(), "t"), 0) << c.name << ": no image";
    output_of({"tmux", "-S", socket(), "send-keys", "-t", "show", "q"});
    EXPECT_TRUE(outer->wait_exit(deadline)) << c.name;
    output_of({"tmux", "-S", socket(), "kill-server"});
  }
}

}  // namespace
}  // namespace tival::testing
