// The window's present on a real X server: frame to window, as the show does after each
// drawing, at the opening size and at twice it. The floor is the palette lookup alone.
// Run by bench/window-cost, which starts its own Xvfb.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/palette.h"
#include "platform/window/pixels.h"
#include "platform/window/window_display.h"

namespace {

using tival::platform::Frame;
namespace window = tival::platform::window;

Frame striped_frame() {
  Frame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 16);
  return frame;
}

void present_graphics(benchmark::State& state) {
  if (!window::start_video({"x11"})) {
    state.SkipWithError("no X server: run bench/window-cost");
    return;
  }
  {
    window::WindowDisplay display(true, nullptr, true);
    if (!display.can_show_graphics()) {
      state.SkipWithError("no window");
      return;
    }
    display.show_graphics();
    SDL_SetWindowSize(
        SDL_GetWindowFromID(1), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    display.pump_events();
    const Frame frame = striped_frame();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
      display.present_graphics(frame, tival::graphics::standard_palette);
    }
  }
  window::stop_video();
}
BENCHMARK(present_graphics)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMillisecond);

void palette_lookup_floor(benchmark::State& state) {
  const Frame frame = striped_frame();
  std::vector<std::uint32_t> pixels(Frame{}.size());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    window::frame_pixels(frame, tival::graphics::standard_palette, pixels, 320);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(palette_lookup_floor)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
