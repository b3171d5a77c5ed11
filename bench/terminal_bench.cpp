// The cost of showing a quarter's change in the terminal: the bytes and the time of
// the half-block output for one quarter changed, beside a whole frame.
#include <benchmark/benchmark.h>

#include "graphics/palette.h"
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
  const auto previous = block_cells(before, tival::graphics::standard_palette, layout);
  std::size_t bytes = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    const auto next = block_cells(after, tival::graphics::standard_palette, layout);
    const std::string out = encode_blocks(
        previous, next, layout, tival::graphics::standard_palette, ColourDepth::TrueColour);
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
                      block_cells(frame, tival::graphics::standard_palette, layout),
                      layout,
                      tival::graphics::standard_palette,
                      ColourDepth::TrueColour);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_BlocksQuarterChange)->Args({80, 24})->Args({200, 60});
BENCHMARK(BM_BlocksFullFrame)->Args({80, 24})->Args({200, 60});

}  // namespace

BENCHMARK_MAIN();
