// The window display in process on SDL's dummy driver: what it shows, read back from
// the renderer, and what it makes of SDL's events.
#include "platform/window/window_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <ostream>
#include <thread>

#include "colour/palette.h"

namespace tival::platform::window {
namespace {

using colour::standard_palette;

constexpr std::uint32_t black = 0;

// A signal state of the test's own: a real wake pipe, and a request to end that the test
// makes, from another thread if it likes.
class TestSignals final : public posix::SignalState {
 public:
  TestSignals() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  TestSignals(const TestSignals&) = delete;
  TestSignals& operator=(const TestSignals&) = delete;
  ~TestSignals() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  // What a handler of a request to end does: the flag, then a byte on the pipe.
  void request_end() {
    requested_ = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
  }
  // What a handler of a signal that asks for nothing more does: a byte on the pipe.
  void wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
  }
  [[nodiscard]] bool termination_requested() const override { return requested_; }
  [[nodiscard]] int termination_signal() const override { return requested_ ? SIGTERM : 0; }
  [[nodiscard]] int wake_fd() const override { return pipe_[0]; }
  void drain_wake() override {
    char bytes[64];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) ++drains;
  }
  [[nodiscard]] bool flags_pending() const override { return requested_; }
  bool take_resized() override { return false; }
  bool take_continued() override { return false; }

  std::atomic<int> drains = 0;

 private:
  int pipe_[2] = {-1, -1};
  std::atomic<bool> requested_ = false;
};

// Distinct non-black colours, so a swapped or shifted quarter shows.
constexpr std::array<std::uint8_t, 4> quarter_colours{1, 6, 8, 14};

Frame wall() {
  Frame frame{};
  for (int y = 0; y < graphics_height_px; ++y) {
    for (int x = 0; x < graphics_width_px; ++x) {
      const int quarter = (y >= 100 ? 2 : 0) + (x >= 160 ? 1 : 0);
      frame[static_cast<std::size_t>(y * graphics_width_px + x)] = quarter_colours[quarter];
    }
  }
  return frame;
}

std::uint32_t colour(int index) {
  const Rgb c = standard_palette[static_cast<std::size_t>(index)];
  return (static_cast<std::uint32_t>(c.red) << 16U) | (static_cast<std::uint32_t>(c.green) << 8U) |
         c.blue;
}

struct Shot {
  Size size;
  std::vector<std::uint32_t> pixels;
  [[nodiscard]] std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                  static_cast<std::size_t>(x)];
  }
};

class WindowDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_video({"dummy"})) << SDL_GetError();
    display_ = std::make_unique<WindowDisplay>(true, true, signals_);
  }
  void TearDown() override {
    display_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void resize(Size size) {
    SDL_SetWindowSize(SDL_GetWindowFromID(window_id()), size.width, size.height);
    display_->idle(1);  // SDL's events about the new size
  }
  static Uint32 window_id() {
    // The display's only window.
    for (Uint32 id = 1; id < 64; ++id) {
      if (SDL_GetWindowFromID(id) != nullptr) return id;
    }
    return 0;
  }
  Shot shot() {
    Shot s;
    s.pixels = display_->shown_pixels(s.size);
    return s;
  }
  void push_key(SDL_Keycode sym, Uint16 mod, const char* text) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.sym = sym;
    down.key.keysym.mod = mod;
    SDL_PushEvent(&down);
    if (text != nullptr) push_text(text);
  }
  static void push_text(const char* text) {
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::strncpy(typed.text.text, text, sizeof typed.text.text - 1);
    SDL_PushEvent(&typed);
  }
  TestSignals signals_;
  std::unique_ptr<WindowDisplay> display_;
};

struct SizeCase {
  const char* name;
  Size window;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class WindowSizeTest : public WindowDisplayTest, public ::testing::WithParamInterface<SizeCase> {};

// The bounding box of the non-black pixels.
struct Box {
  int left;
  int top;
  int right;
  int bottom;  // inclusive
};

Box picture_box(const Shot& s) {
  Box box{s.size.width, s.size.height, -1, -1};
  for (int y = 0; y < s.size.height; ++y) {
    for (int x = 0; x < s.size.width; ++x) {
      if (s.at(x, y) == black) continue;
      box = {std::min(box.left, x),
             std::min(box.top, y),
             std::max(box.right, x),
             std::max(box.bottom, y)};
    }
  }
  return box;
}

TEST_P(WindowSizeTest, TheWallAtFourToThreeInExactColours) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  resize(GetParam().window);
  display_->present_graphics(wall(), standard_palette);
  const Shot s = shot();
  ASSERT_EQ(s.size, GetParam().window);

  const Box box = picture_box(s);
  const int width = box.right - box.left + 1;
  const int height = box.bottom - box.top + 1;
  ASSERT_GT(width, 0);
  EXPECT_TRUE(width == s.size.width || height == s.size.height) << "the largest rectangle";
  EXPECT_LE(std::abs(width * 3 - height * 4), 4) << width << " x " << height << " is not 4:3";
  EXPECT_LE(std::abs(box.left - (s.size.width - 1 - box.right)), 1) << "centred across";
  EXPECT_LE(std::abs(box.top - (s.size.height - 1 - box.bottom)), 1) << "centred down";

  // Every pixel of the rectangle is one quarter's exact colour, the quarters meet at
  // its middle (within a pixel), and the black around is untouched.
  const int middle_x = box.left + width / 2;
  const int middle_y = box.top + height / 2;
  int wrong = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      if (std::abs(x - middle_x) <= 1 || std::abs(y - middle_y) <= 1) continue;
      const int quarter = (y > middle_y ? 2 : 0) + (x > middle_x ? 1 : 0);
      if (s.at(x, y) != colour(quarter_colours[static_cast<std::size_t>(quarter)])) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels off their quarter's colour";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowSizeTest,
    ::testing::Values(
        SizeCase{"Opening", {640, 480}},
        SizeCase{"Wide", {1000, 480}},
        SizeCase{"Tall", {400, 700}},
        SizeCase{"OddBoth", {641, 479}},
        SizeCase{"OddSmall", {333, 251}},
        SizeCase{"SmallerThanTheFrame", {201, 99}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(WindowDisplayTest, ADrawingIsShownWhenPresentReturns) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  resize({640, 480});
  EXPECT_EQ(picture_box(shot()).right, -1) << "cleared to black";
  Frame frame{};
  frame[0] = 12;                // top left pixel
  frame[frame.size() - 1] = 6;  // bottom right pixel
  display_->present_graphics(frame, standard_palette);
  const Shot s = shot();
  EXPECT_EQ(s.at(0, 0), colour(12));
  EXPECT_EQ(s.at(1, 1), colour(12)) << "one frame pixel is 2 x 2.4 window pixels";
  EXPECT_EQ(s.at(2, 2), black);
  EXPECT_EQ(s.at(639, 479), colour(6)) << "brown, not dark yellow";
  EXPECT_EQ(s.at(637, 477), black);
}

TEST_F(WindowDisplayTest, TheTextScreenShowsGlyphsWhereTheConsolePutThem) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  resize({1280, 800});  // 640 x 400 text pixels at 2 x 2: the rectangle is 1067 x 800
  display_->show_text(80, 25);
  std::vector<TextCell> cells(80 * 25);
  cells[0] = {0xDB, 0x0B};             // a full block in light cyan at row 1, column 1
  cells[80 + 1] = {'A', 0x0E};         // yellow A at row 2, column 2
  cells[80 * 24 + 79] = {0xDB, 0x4E};  // yellow block on red at row 25, column 80
  display_->present_text(TextScreen{80, 25, cells, 6, 1, &standard_palette});
  const Shot s = shot();
  const Box box = picture_box(s);
  const double cell_w = (box.right - box.left + 1) / 80.0;
  const double cell_h = (box.bottom - box.top + 1) / 25.0;
  const auto centre = [&](int row, int column, double dx, double dy) {
    return s.at(box.left + static_cast<int>((column - 1 + dx) * cell_w),
                box.top + static_cast<int>((row - 1 + dy) * cell_h));
  };
  EXPECT_EQ(centre(1, 1, 0.5, 0.5), colour(11));
  EXPECT_EQ(centre(25, 80, 0.5, 0.5), colour(14));
  int yellow = 0;
  int dark = 0;
  for (int step_y = 0; step_y < 10; ++step_y) {
    for (int step_x = 0; step_x < 10; ++step_x) {
      const std::uint32_t pixel = centre(2, 2, 0.05 + 0.1 * step_x, 0.05 + 0.1 * step_y);
      yellow += pixel == colour(14) ? 1 : 0;
      dark += pixel == black ? 1 : 0;
    }
  }
  EXPECT_GT(yellow, 5) << "the A's strokes";
  EXPECT_GT(dark, 30) << "the A's background";
  EXPECT_EQ(yellow + dark, 100) << "no blended colours";
  EXPECT_EQ(centre(3, 40, 0.5, 0.5), black) << "a blank cell";
}

TEST_F(WindowDisplayTest, OutputThatGoesNowhereIsWrittenOnTheGraphicsScreen) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  resize({640, 480});  // a cell of 8 x 8 frame pixels is 16 x 19.2 window pixels
  Frame frame{};
  frame.fill(1);
  display_->present_graphics(frame, standard_palette);
  // A line break, then 41 full blocks: the 41st wraps to column 1 of row 3.
  display_->show_console_output("\r\n" + std::string(41, '\xDB'));
  const Shot s = shot();
  const auto cell_colour = [&](int row, int column) {  // the centre of the cell
    return s.at((column - 1) * 16 + 8, static_cast<int>((row - 0.5) * 19.2));
  };
  EXPECT_EQ(cell_colour(1, 1), colour(1)) << "the line break left row 1 alone";
  EXPECT_EQ(cell_colour(2, 1), colour(15));
  EXPECT_EQ(cell_colour(2, 40), colour(15));
  EXPECT_EQ(cell_colour(3, 1), colour(15)) << "wrapped at 40 columns";
  EXPECT_EQ(cell_colour(3, 2), colour(1)) << "nothing written there";
  display_->present_graphics(frame, standard_palette);
  EXPECT_EQ(shot().at(8, 28), colour(15)) << "the text stays over later drawings";
  display_->show_graphics();
  EXPECT_EQ(shot().at(8, 28), black) << "a switch to the graphics screen clears it";
}

TEST_F(WindowDisplayTest, KeyEventsAndTheirTextBecomeKeystrokesInOrder) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  push_key(SDLK_x, KMOD_LALT, "x");  // one keystroke: the text belongs to the key
  push_key(SDLK_a, KMOD_NONE, "a");
  push_text("\xC3\xBC");                        // text on its own
  push_key(SDLK_LSHIFT, KMOD_LSHIFT, nullptr);  // no keystroke
  push_key(SDLK_F1, KMOD_NONE, nullptr);
  EXPECT_EQ(display_->take_key(), (KeyStroke{0, 0x2D, false}));
  EXPECT_EQ(display_->take_key(), (KeyStroke{'a', 0, false}));
  EXPECT_EQ(display_->take_key(), (KeyStroke{0x81, 0, false}));
  EXPECT_EQ(display_->take_key(), (KeyStroke{0, 0x3B, false}));
  EXPECT_EQ(display_->take_key(), std::nullopt);
}

TEST_F(WindowDisplayTest, TheBufferHoldsFifteenKeystrokes) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  for (int i = 0; i < 17; ++i) {
    const char text[2] = {static_cast<char>('a' + i), 0};
    push_key(static_cast<SDL_Keycode>('a' + i), KMOD_NONE, text);
  }
  std::string got;
  while (const auto key = display_->take_key()) got += static_cast<char>(key->character);
  EXPECT_EQ(got, "abcdefghijklmno") << "the 16th and 17th are dropped";
  push_key(SDLK_z, KMOD_NONE, "z");
  EXPECT_EQ(display_->take_key(), (KeyStroke{'z', 0, false})) << "room again once taken";
}

TEST_F(WindowDisplayTest, ClosingTheWindowIsARequestToEnd) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  EXPECT_FALSE(display_->closed());
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = window_id();
  SDL_PushEvent(&close);
  display_->idle(1);
  EXPECT_TRUE(display_->closed());
  EXPECT_EQ(display_->wait_key(), (KeyStroke{'\r', 0x1C, false})) << "a wait does not hang";
}

TEST_F(WindowDisplayTest, TheCreditsStayUntilAKey) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  display_->show_text(80, 25);
  push_key(SDLK_q, KMOD_NONE, "q");  // typed while the credits are shown
  display_->restore_start_state();   // returns once it has the key
  Size size{};
  EXPECT_TRUE(display_->shown_pixels(size).empty()) << "the window is closed";
}

// The credits wait on the window's events alone; a request to end from another thread
// (as a signal's handler makes it) wakes that wait at once.
TEST_F(WindowDisplayTest, ARequestToEndWakesTheWaitOnTheCredits) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  display_->show_text(80, 25);
  auto restored = std::async(std::launch::async, [this] { display_->restore_start_state(); });
  EXPECT_EQ(restored.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the credits stay while no key comes";
  signals_.request_end();
  ASSERT_EQ(restored.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the request did not wake the wait";
  EXPECT_GE(signals_.drains.load(), 1) << "the wake was taken";
  Size size{};
  EXPECT_TRUE(display_->shown_pixels(size).empty()) << "the window is closed";
}

// A signal that arrives while SDL's queue is full cannot become an event at once; it
// must not stop the signals after it from waking the wait on the credits.
TEST_F(WindowDisplayTest, ASignalMetByAFullQueueLeavesTheNextOnesWaking) {
  ASSERT_TRUE(display_->can_show_graphics());
  display_->show_graphics();
  display_->show_text(80, 25);
  const Uint32 filler = SDL_RegisterEvents(1);
  ASSERT_NE(filler, static_cast<Uint32>(-1));
  SDL_Event event{};
  event.type = filler;
  while (SDL_PushEvent(&event) == 1) {
  }
  // SDL shows every push to its watches before it tries to queue it. The wake's event is
  // pushed again only after a refusal, so a second push means the first met the full
  // queue; a watch that never pushes again is given a few seconds.
  struct Pushes {
    Uint32 filler;
    std::atomic<int> count = 0;
  } pushes{filler};
  const SDL_EventFilter count_pushes = [](void* data, SDL_Event* pushed) {
    auto& seen = *static_cast<Pushes*>(data);
    if (pushed->type >= SDL_USEREVENT && pushed->type != seen.filler) ++seen.count;
    return 1;
  };
  SDL_AddEventWatch(count_pushes, &pushes);
  signals_.wake();  // a signal that asks for nothing (a resize, a continue)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pushes.count.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  SDL_DelEventWatch(count_pushes, &pushes);
  SDL_FlushEvent(filler);
  auto restored = std::async(std::launch::async, [this] { display_->restore_start_state(); });
  EXPECT_EQ(restored.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the credits stay while no key comes";
  signals_.request_end();
  const bool woke = restored.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!woke) push_key(SDLK_q, KMOD_NONE, "q");  // ends the wait, so the test ends
  EXPECT_TRUE(woke) << "the request did not wake the wait";
}

TEST(WindowWithoutVideoTest, CannotShowTheGraphicsScreen) {
  TestSignals signals;
  WindowDisplay display(false, true, signals);
  EXPECT_FALSE(display.can_show_graphics());
  EXPECT_EQ(display.wait_key(), (KeyStroke{'\r', 0x1C, false})) << "no window: no wait";
}

}  // namespace
}  // namespace tival::platform::window
