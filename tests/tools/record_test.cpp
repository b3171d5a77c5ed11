// tival-pic record: the GIF, read back by giflib's own decoder, against the show.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "colour/palette.h"
#include "graphics/picture_file.h"
#include "pictures/convert.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/gif_canvas.h"
#include "support/pictures.h"
#include "support/show_fixture.h"
#include "support/temp_directory.h"

namespace tival::testing {
namespace {

namespace fs = std::filesystem;

int run_tool(const std::string& arguments, std::string* output = nullptr) {
  const ChildRun run = run_shell(std::string(TIVAL_PIC_BINARY) + " " + arguments);
  if (output != nullptr) *output = run.output;
  return run.signal == 0 ? run.status : -1;
}

struct GifFrame {
  platform::Frame screen{};  // composed so far, in 320 x 200 screen pixels
  int delay_cs = 0;
  int left = 0, top = 0, width = 0, height = 0;  // the image's rectangle, in GIF pixels
};

struct DecodedGif {
  int width = 0;
  int height = 0;
  std::vector<std::array<std::uint8_t, 3>> colours;
  bool loops_forever = false;
  std::vector<GifFrame> frames;
};

// Decodes with DGifSlurp and composes the frames on a canvas of GIF pixels; each
// composed canvas is read back at one GIF pixel per screen pixel: column x * scale and
// the first GIF row of screen row y.
DecodedGif decode(const fs::path& path, int scale) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr);
  DecodedGif out;
  if (gif == nullptr) return out;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  if (gif->SColorMap != nullptr) {
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType c = gif->SColorMap->Colors[i];
      out.colours.push_back({c.Red, c.Green, c.Blue});
    }
  }
  const auto looks_like_loop = [](const ExtensionBlock* blocks, int count) {
    for (int b = 0; b + 1 < count; ++b) {
      if (blocks[b].Function == APPLICATION_EXT_FUNC_CODE && blocks[b].ByteCount == 11 &&
          std::memcmp(blocks[b].Bytes, "NETSCAPE2.0", 11) == 0 && blocks[b + 1].ByteCount == 3 &&
          blocks[b + 1].Bytes[0] == 1 && blocks[b + 1].Bytes[1] == 0 &&
          blocks[b + 1].Bytes[2] == 0) {
        return true;
      }
    }
    return false;
  };
  // The first row of GIF pixels that shows each screen row.
  std::array<int, 200> first_row{};
  for (int y = 0, row = 0; y < 200; ++y) {
    while (row * 200 / out.height < y) ++row;
    first_row[static_cast<std::size_t>(y)] = row;
  }
  compose_gif(*gif, 255, [&](int i, const GraphicsControlBlock& control, const GifCanvas& canvas) {
    const SavedImage& image = gif->SavedImages[i];
    if (looks_like_loop(image.ExtensionBlocks, image.ExtensionBlockCount)) out.loops_forever = true;
    const GifImageDesc& d = image.ImageDesc;
    GifFrame frame;
    frame.delay_cs = control.DelayTime;
    frame.left = d.Left;
    frame.top = d.Top;
    frame.width = d.Width;
    frame.height = d.Height;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        frame.screen[static_cast<std::size_t>(y * 320 + x)] = canvas[static_cast<std::size_t>(
            first_row[static_cast<std::size_t>(y)] * out.width + x * scale)];
      }
    }
    out.frames.push_back(frame);
  });
  DGifCloseFile(gif, &error);
  return out;
}

// How long the show holds each frame on the recording clock, from 12:00:00.00: a wait
// ends at the first hundredth whose single-precision reading lies at least the single
// 0.3 after the reading at its start.
std::vector<int> expected_delays(std::size_t frames) {
  std::vector<int> delays;
  long now = 12L * 60 * 60 * 100;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto reading = [](long hundredths) {
      return static_cast<double>(static_cast<float>(static_cast<double>(hundredths) / 100.0));
    };
    long end = now + 1;
    while (reading(end) - reading(now) < static_cast<double>(0.3F)) ++end;
    delays.push_back(static_cast<int>(end - now));
    now = end;
  }
  return delays;
}

class RecordTest : public ShowFixture {
 protected:
  // The four picture files of the fixture, on disk.
  void write_pictures() {
    for (int k = 0; k < 4; ++k) {
      const auto bytes = picture_file(k + 1);
      std::ofstream(temp_.path() / ("tival.gr" + std::to_string(k)), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }

  DecodedGif record(const std::string& options, int scale) {
    const fs::path gif = temp_.path() / "show.gif";
    fs::remove(gif);
    std::string out;
    EXPECT_EQ(
        run_tool("record '" + temp_.path().string() + "' -o '" + gif.string() + "' " + options,
                 &out),
        0)
        << out;
    return decode(gif, scale);
  }

  TempDirectory temp_;
};

TEST_F(RecordTest, TheGifShowsTheFramesTheShowPresentedForAsLongAsItHeldThem) {
  write_pictures();
  const DecodedGif gif = record("--blinks 6 --scale 3", 3);
  EXPECT_EQ(gif.width, 960);
  EXPECT_EQ(gif.height, 720);
  ASSERT_EQ(gif.colours.size(), 16U);
  for (std::size_t i = 0; i < 16; ++i) {
    const auto c = colour::standard_palette[i];
    EXPECT_EQ(gif.colours[i], (std::array<std::uint8_t, 3>{c.red, c.green, c.blue})) << i;
  }
  EXPECT_TRUE(gif.loops_forever);

  // The same files on the fake platform, a key struck at the poll after blink 6.
  strike_at_take(7);
  run();
  const auto& presented = fake.display.frames;
  ASSERT_GE(presented.size(), 6U);
  // The cleared screen, the wall drawn quarter by quarter and the first blink's first
  // frame come in the same instant: the GIF starts with the screen that stood.
  const std::vector<platform::Frame> shown(presented.begin() + 5, presented.end());
  ASSERT_EQ(gif.frames.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(gif.frames[i].screen == shown[i]) << "frame " << i;
  }
  EXPECT_EQ(gif.frames[0].left, 0);
  EXPECT_EQ(gif.frames[0].width, 960);
  EXPECT_EQ(gif.frames[0].height, 720);

  const std::vector<int> delays = expected_delays(gif.frames.size());
  int sum = 0;
  for (std::size_t i = 0; i < gif.frames.size(); ++i) {
    EXPECT_EQ(gif.frames[i].delay_cs, delays[i]) << "frame " << i;
    sum += gif.frames[i].delay_cs;
  }
  int expected_sum = 0;
  for (int d : delays) expected_sum += d;
  EXPECT_EQ(sum, expected_sum);
}

// The quarter (1 to 4) that the frame's rectangle lies in, 0 for none or several.
int quarter_of(const GifFrame& frame, int scale) {
  const int qw = 160 * scale;
  const int qh = 120 * scale;
  const int col = frame.left / qw;
  const int row = frame.top / qh;
  if ((frame.left + frame.width - 1) / qw != col || (frame.top + frame.height - 1) / qh != row)
    return 0;
  return row * 2 + col + 1;
}

TEST_F(RecordTest, TheFirstSixBlinksAreTheShowsOwn) {
  write_pictures();
  struct Case {
    int blinks;
    std::vector<int> quarters;  // of the frames after the first
  };
  // (3, 2), (3, 1), (2, 3), (1, 3), (4, 3), (1, 2): 2 frames a repeat.
  std::vector<int> all(5, 3);
  for (int q : {2, 1, 4}) all.insert(all.end(), 6, q);
  all.insert(all.end(), 4, 1);
  const Case cases[] = {
      {1, {3, 3, 3}},
      {2, std::vector<int>(5, 3)},
      {6, all},
  };
  for (const auto& c : cases) {
    const DecodedGif gif = record("--blinks " + std::to_string(c.blinks) + " --scale 1", 1);
    std::vector<int> quarters;
    for (std::size_t i = 1; i < gif.frames.size(); ++i)
      quarters.push_back(quarter_of(gif.frames[i], 1));
    EXPECT_EQ(quarters, c.quarters) << c.blinks << " blinks";
  }
}

TEST_F(RecordTest, TwoHundredBlinksChangeAQuarterAtATime) {
  write_pictures();
  const DecodedGif gif = record("--blinks 200 --scale 2", 2);
  ASSERT_GT(gif.frames.size(), 400U);
  for (std::size_t i = 1; i < gif.frames.size(); ++i) {
    EXPECT_NE(quarter_of(gif.frames[i], 2), 0) << "frame " << i << " spans quarters";
    EXPECT_LE(gif.frames[i].width * gif.frames[i].height, 320 * 240) << "frame " << i;
  }
}

// This process's own peak resident memory in KB, from /proc (0 when unknown).
long own_peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs tival-pic with the arguments and gives its peak resident memory in KB (-1 when
// it did not exit with 0). The kernel counts the parent's peak at the spawn into the
// child's, so the figure is the child's only while this process is smaller.
long peak_kb_of_tool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{TIVAL_PIC_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ChildRun run = run_child(argv);
  if (run.status != 0) return -1;
  return run.usage.ru_maxrss;
}

TEST_F(RecordTest, FiveHundredBlinksInBoundedMemoryShowWhatTheShowPresented) {
  write_pictures();
  const long before_kb = own_peak_kb();
  const fs::path gif_path = temp_.path() / "long.gif";
  const long peak_kb = peak_kb_of_tool({"record",
                                        temp_.path().string(),
                                        "-o",
                                        gif_path.string(),
                                        "--blinks",
                                        "500",
                                        "--scale",
                                        "1"});
  ASSERT_GT(peak_kb, 0) << "tival-pic record --blinks 500 failed";
  const DecodedGif gif = decode(gif_path, 1);

  // The same files on the fake platform, a key struck at the poll after blink 500; the
  // GIF starts with the screen that stood, as above, and merges none (every blink
  // changes the screen).
  strike_at_take(501);
  run();
  const auto& presented = fake.display.frames;
  ASSERT_GT(presented.size(), 1000U);
  const std::vector<platform::Frame> shown(presented.begin() + 5, presented.end());
  ASSERT_EQ(gif.frames.size(), shown.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!(gif.frames[i].screen == shown[i])) ++wrong;
  }
  EXPECT_EQ(wrong, 0U) << "frames unlike the show's";
  const std::vector<int> delays = expected_delays(gif.frames.size());
  for (std::size_t i = 0; i < gif.frames.size(); ++i) {
    EXPECT_EQ(gif.frames[i].delay_cs, delays[i]) << "frame " << i;
  }
#ifndef TIVAL_SANITIZED
  constexpr long bound_kb = 50 * 1024;
  if (before_kb >= bound_kb) {
    GTEST_SKIP() << "the memory bound: the test process already peaked at " << before_kb
                 << " KB; run this test alone (as ctest does) to measure the child";
  }
  EXPECT_LT(peak_kb, bound_kb) << "peak memory of a 500-blink recording";
#else
  static_cast<void>(before_kb);
#endif
}

}  // namespace
}  // namespace tival::testing
