// The cost of showing a quarter's change in the terminal: the bytes and the time of
// the half-block output for one quarter changed, beside a whole frame, and of one
// quarter's pixel image in each protocol.
#include <benchmark/benchmark.h>

#include "colour/palette.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/render.h"

namespace {

using namespace tival::platform;
using namespace tival::platform::terminal;

Frame pattern(int seed) {
  Frame frame{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      frame[y * 320 + x] = static_cast<std::uint8_t>(((x / 7) * 3 + (y / 5) * 5 + seed) % 16);
    }
  }
  return frame;
}

void BM_BlocksQuarterChange(benchmark::State& state) {
  const BlockLayout layout = block_layout(
      TerminalSize{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0});
  const Frame before = pattern(0);
  Frame after = before;
  const Frame other = pattern(7);
  for (int y = 100; y < 200; ++y) {
    for (int x = 160; x < 320; ++x) after[y * 320 + x] = other[y * 320 + x];
  }
  const auto previous = block_cells(before, tival::colour::standard_palette, layout);
  std::size_t bytes = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    const auto next = block_cells(after, tival::colour::standard_palette, layout);
    const std::string out = encode_blocks(
        previous, next, layout, tival::colour::standard_palette, ColourDepth::TrueColour);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The same change as the renderer makes it: only the changed quarter's cells made again,
// over the cells of the frame shown; the second range picks 16 colours (dithered).
void BM_BlocksQuarterRedraw(benchmark::State& state) {
  const BlockLayout layout = block_layout(
      TerminalSize{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0});
  const bool dither = state.range(2) != 0;
  const auto& palette = tival::colour::standard_palette;
  const Frame before = pattern(0);
  Frame after = before;
  const Frame other = pattern(7);
  for (int y = 100; y < 200; ++y) {
    for (int x = 160; x < 320; ++x) after[y * 320 + x] = other[y * 320 + x];
  }
  auto previous = block_cells(before, palette, layout);
  if (dither) previous = dithered_cells(std::move(previous), palette, layout);
  const ColourDepth depth = dither ? ColourDepth::Colours16 : ColourDepth::TrueColour;
  std::size_t bytes = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    auto next = previous;
    redraw_quarter(next, after, palette, layout, 3, dither);
    const std::string out = encode_blocks(previous, next, layout, palette, depth);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_BlocksFullFrame(benchmark::State& state) {
  const BlockLayout layout = block_layout(
      TerminalSize{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0});
  const Frame frame = pattern(3);
  std::size_t bytes = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    const std::string out =
        encode_blocks({},
                      block_cells(frame, tival::colour::standard_palette, layout),
                      layout,
                      tival::colour::standard_palette,
                      ColourDepth::TrueColour);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// One quarter's image made and encoded, as the first time a blink shows it; the range
// picks the renderer (0 sixel, 1 kitty, 2 iTerm2), the terminal is 100 x 30 cells of
// 8 x 16 pixels or 240 x 67 of them.
void BM_PixelQuarter(benchmark::State& state) {
  const TerminalSize size =
      state.range(1) == 0 ? TerminalSize{100, 30, 8, 16} : TerminalSize{240, 67, 8, 16};
  const PixelLayout layout = pixel_layout(size);
  const Frame frame = pattern(5);
  const auto& palette = tival::colour::standard_palette;
  IndexedPngWriter png(image_packing);
  std::size_t bytes = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    const PlacedImage image =
        placed_image(frame, layout, screen_rect_px(layout, 160, 100, 160, 100), true);
    std::string out;
    switch (state.range(0)) {
      case 0: out = encode_sixel(image, palette); break;
      case 1: out = encode_kitty(image, palette, 2, true, png); break;
      default: out = encode_iterm2(image, palette, png); break;
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The whole wall as the first frame draws it, at the show-cost terminal (120 x 40 cells
// of 10 x 20 pixels); the range picks the renderer (0 sixel, 1 kitty, 2 iTerm2).
void BM_PixelWall(benchmark::State& state) {
  const Renderer renderers[] = {Renderer::Sixel, Renderer::Kitty, Renderer::Iterm2};
  const Frame frame = pattern(5);
  std::size_t bytes = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    PixelRenderer pixels(renderers[state.range(0)]);
    const std::string out = pixels.draw(frame,
                                        tival::colour::standard_palette,
                                        TerminalSize{120, 40, 10, 20},
                                        ColourDepth::TrueColour);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_BlocksQuarterChange)->Args({80, 24})->Args({200, 60});
BENCHMARK(BM_BlocksQuarterRedraw)->Args({80, 24, 0})->Args({200, 60, 0})->Args({80, 24, 1});
BENCHMARK(BM_BlocksFullFrame)->Args({80, 24})->Args({200, 60});
BENCHMARK(BM_PixelQuarter)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelWall)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
