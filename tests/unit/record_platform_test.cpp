#include "platform/record/record_platform.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/palette.h"
#include "platform/record/frame_timer.h"
#include "platform/record/gif_writer.h"
#include "support/gif_canvas.h"

namespace tival::platform::record {
namespace {

TEST(RecordingClock, AdvancesOnlyWhenIdleAndNeverPastAHundredth) {
  RecordingClock clock;
  EXPECT_EQ(clock.now(), (TimeOfDay{12, 0, 0, 0}));
  EXPECT_EQ(clock.now(), (TimeOfDay{12, 0, 0, 0})) << "reading moves the clock";
  struct Case {
    int idle_ms;
    std::int64_t elapsed_ms;  // afterwards
  };
  const Case steps[] = {{4, 4}, {4, 8}, {10, 10}, {25, 20}, {0, 20}, {-5, 20}, {1, 21}, {9, 30}};
  for (const auto& step : steps) {
    clock.idle(step.idle_ms);
    EXPECT_EQ(clock.elapsed_ms(), step.elapsed_ms) << "after idle(" << step.idle_ms << ")";
  }
  for (int i = 0; i < 120; ++i) clock.idle(10);
  EXPECT_EQ(clock.now(), (TimeOfDay{12, 0, 1, 23}));
}

TEST(RecordingKeyboard, StrikesOnceAtThePollAfterTheLastBlink) {
  RecordingClock clock;
  RecordingKeyboard after_two({2, std::nullopt}, clock);
  EXPECT_FALSE(after_two.take_key()) << "before the first blink";
  EXPECT_FALSE(after_two.take_key()) << "after blink 1";
  EXPECT_EQ(after_two.take_key(), RecordingKeyboard::space) << "after blink 2";
  EXPECT_FALSE(after_two.take_key()) << "one key only";

  RecordingKeyboard after_a_second({20, 1}, clock);
  for (int i = 0; i < 99; ++i) clock.idle(10);
  EXPECT_FALSE(after_a_second.take_key()) << "at 0.99 s";
  clock.idle(10);
  EXPECT_EQ(after_a_second.take_key(), RecordingKeyboard::space) << "at 1 s";
}

// A screen as a sink saw it: its first pixel tells the test's frames apart.
struct Seen {
  std::int64_t time = 0;  // ms when presented, hundredths when timed
  std::uint8_t first_pixel = 0;
  Rgb first_colour;
  friend bool operator==(const Seen&, const Seen&) = default;
};

struct Presentations final : FrameSink {
  void present(std::int64_t time_ms, const Frame& frame, const Palette& palette) override {
    seen.push_back(Seen{time_ms, frame[0], palette[0]});
  }
  std::vector<Seen> seen;
};

struct Screens final : ScreenSink {
  void add(const Frame& frame, const Palette& palette, std::uint32_t delay_cs) override {
    seen.push_back(Seen{delay_cs, frame[0], palette[0]});
  }
  std::vector<Seen> seen;
};

Frame frame_of(std::uint8_t first_pixel) {
  Frame frame{};
  frame[0] = first_pixel;
  return frame;
}

TEST(RecordingDisplay, HandsEachFrameOnWithItsTimeAndPaletteAndKnowsWhenGraphicsEnded) {
  RecordingClock clock;
  Presentations sink;
  RecordingDisplay display(clock, sink);
  display.show_graphics();
  Palette other = colour::standard_palette;
  other[0] = Rgb{1, 2, 3};
  display.present_graphics(frame_of(0), colour::standard_palette);
  clock.idle(10);
  display.present_graphics(frame_of(9), colour::standard_palette);
  display.present_graphics(frame_of(9), other);
  EXPECT_FALSE(display.graphics_ended_ms());
  clock.idle(10);
  display.show_text(40, 25);
  clock.idle(10);
  display.restore_start_state();
  const std::vector<Seen> expected{{0, 0, colour::standard_palette[0]},
                                   {10, 9, colour::standard_palette[0]},
                                   {10, 9, {1, 2, 3}}};
  EXPECT_EQ(sink.seen, expected);
  EXPECT_EQ(display.graphics_ended_ms(), 20)
      << "the text screen ends the graphics, not the restore";
}

TEST(FrameTimer, ScreensAreWhatStoodForWholeHundredths) {
  const Rgb standard = colour::standard_palette[0];
  const Rgb odd{1, 2, 3};
  struct Present {
    std::int64_t ms;
    std::uint8_t pixel;
    bool odd_palette;
  };
  struct Case {
    const char* what;
    std::vector<Present> presented;
    std::int64_t end_ms;
    std::vector<Seen> screens;  // time: the delay in hundredths
  };
  const Case cases[] = {
      {"each stands until the next",
       {{0, 1, false}, {300, 2, false}},
       610,
       {{30, 1, standard}, {31, 2, standard}}},
      {"replaced in the same hundredth: never seen",
       {{0, 1, false}, {0, 2, false}, {5, 3, false}, {10, 4, false}},
       30,
       {{1, 3, standard}, {2, 4, standard}}},
      {"the same again lengthens it",
       {{0, 1, false}, {100, 1, false}, {250, 2, false}},
       300,
       {{25, 1, standard}, {5, 2, standard}}},
      {"the same pixels in another palette are another screen",
       {{0, 1, false}, {100, 1, true}},
       200,
       {{10, 1, standard}, {10, 1, odd}}},
      {"ending in the hundredth of the last leaves it out",
       {{0, 1, false}, {100, 2, false}},
       105,
       {{10, 1, standard}}},
      {"nothing presented", {}, 100, {}},
  };
  for (const Case& c : cases) {
    Screens out;
    FrameTimer timer(out);
    Palette palette = colour::standard_palette;
    for (const Present& p : c.presented) {
      palette[0] = p.odd_palette ? odd : standard;
      timer.present(p.ms, frame_of(p.pixel), palette);
    }
    timer.finish(c.end_ms);
    EXPECT_EQ(out.seen, c.screens) << c.what;
    EXPECT_EQ(timer.screens(), c.screens.size()) << c.what;
  }
}

// --- the GIF, read back by giflib's decoder -----------------------------------------

struct Decoded {
  std::vector<Frame> screens;  // composed, one GIF pixel per screen pixel at scale 1
  std::vector<Palette> palettes;
  std::vector<int> delays;
  std::vector<int> transparent;
  bool ok = false;
};

struct Reader {
  const std::vector<std::uint8_t>* bytes = nullptr;
  std::size_t at = 0;
};

int read_from(GifFileType* gif, GifByteType* into, int count) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(count), reader->bytes->size() - reader->at);
  std::memcpy(into, reader->bytes->data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

Palette palette_of(const ColorMapObject* map) {
  Palette palette{};
  for (int i = 0; i < 16 && i < map->ColorCount; ++i) {
    palette[static_cast<std::size_t>(i)] =
        Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
  }
  return palette;
}

// Composes the frames of a scale 1 GIF (320 x 240: source row y shows on GIF rows
// from y * 1.2), reading each screen row back from its first GIF row.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
  Decoded out;
  Reader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read_from, &error);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) == GIF_OK && gif->SWidth == 320 && gif->SHeight == 240) {
    testing::compose_gif(
        *gif, 0, [&](int i, const GraphicsControlBlock& control, const testing::GifCanvas& canvas) {
          const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
          Frame screen{};
          for (int y = 0; y < 200; ++y) {
            const int row = (y * 240 + 199) / 200;
            for (int x = 0; x < 320; ++x) {
              screen[static_cast<std::size_t>(y * 320 + x)] =
                  canvas[static_cast<std::size_t>(row * 320 + x)];
            }
          }
          out.screens.push_back(screen);
          out.palettes.push_back(palette_of(d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap));
          out.delays.push_back(control.DelayTime);
          out.transparent.push_back(control.TransparentColor);
        });
    out.ok = true;
  }
  DGifCloseFile(gif, &error);
  return out;
}

// A quarter-sized blink: the top-left rectangle of `base` with a few pixels changed.
Frame blinked(const Frame& base, std::uint8_t colour) {
  Frame frame = base;
  for (int y = 10; y < 60; y += 3) {
    for (int x = 20; x < 90; x += 7) frame[static_cast<std::size_t>(y * 320 + x)] = colour;
  }
  return frame;
}

TEST(GifWriter, DecodesToTheScreensWithTheirDelaysAndPalettes) {
  Frame wall{};
  for (std::size_t i = 0; i < wall.size(); ++i)
    wall[i] = static_cast<std::uint8_t>(i * 7 / 320 % 16);
  Palette other = colour::standard_palette;
  other[3] = Rgb{1, 2, 3};
  struct Shown {
    Frame frame;
    const Palette* palette;
    std::uint32_t delay_cs;
  };
  const Frame blink = blinked(wall, 15);
  const std::vector<Shown> shown{
      {wall, &colour::standard_palette, 30},
      {blink, &colour::standard_palette, 31},
      {wall, &colour::standard_palette, 30},
      {blink, &colour::standard_palette, 30},
      {wall, &colour::standard_palette, 31},
      {wall, &other, 5},  // the same pixels, another palette
      {blinked(wall, 4), &colour::standard_palette, 7},
  };
  GifWriter writer(1);
  for (const Shown& s : shown) writer.add(s.frame, *s.palette, s.delay_cs);
  const Decoded gif = decode(writer.finish());
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.screens.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(gif.screens[i] == shown[i].frame) << "screen " << i;
    EXPECT_EQ(gif.palettes[i], *shown[i].palette) << "screen " << i;
    EXPECT_EQ(gif.delays[i], static_cast<int>(shown[i].delay_cs)) << "screen " << i;
  }
  EXPECT_EQ(gif.transparent[1], 0) << "the blink's unchanged pixels, in a colour it does not use";
}

TEST(GifWriter, AScreenThatUsesEveryColourIsOpaqueAndALongDelayIsSplit) {
  Frame stripes{};
  for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<std::uint8_t>(i % 16);
  Frame changed = stripes;
  for (std::size_t i = 0; i < 64; ++i) changed[i] = static_cast<std::uint8_t>((i + 1) % 16);
  GifWriter writer(1);
  writer.add(stripes, colour::standard_palette, 10);
  writer.add(changed, colour::standard_palette, 65535 + 65535 + 10);
  const Decoded gif = decode(writer.finish());
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.delays, (std::vector<int>{10, 65535, 65535, 10}));
  EXPECT_EQ(gif.transparent[1], NO_TRANSPARENT_COLOR) << "all 16 colours changed";
  for (std::size_t i = 1; i < gif.screens.size(); ++i) EXPECT_TRUE(gif.screens[i] == changed) << i;
}

}  // namespace
}  // namespace tival::platform::record
