// The window's present on a real X server: frame to window, as the show does after each
// drawing, at the opening size and at twice it. The floor is the palette lookup alone.
// Run by bench/window-cost, which starts its own Xvfb.
//
// window_bench --wait-floor opens a window and waits on SDL_WaitEvent until it is closed:
// the floor of the window's waits, which bench/window-cost measures beside tival's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "colour/palette.h"
#include "platform/posix/signals.h"
#include "platform/window/texture_pixels.h"
#include "platform/window/window_display.h"

namespace {

using tival::platform::Frame;
namespace window = tival::platform::window;

Frame striped_frame() {
  Frame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 16);
  return frame;
}

// One window for the whole run: Google Benchmark calls each case's function several
// times, and starting SDL's video again for each call (two X connections, an input
// method, a D-Bus lookup) only measured the start-up's luck.
window::WindowDisplay* shown = nullptr;

void present_graphics(benchmark::State& state) {
  if (shown == nullptr) {
    state.SkipWithError("no window on the X server: run bench/window-cost");
    return;
  }
  SDL_SetWindowSize(
      SDL_GetWindowFromID(1), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  shown->idle(1);  // SDL's events about the new size
  const Frame frame = striped_frame();
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    shown->present_graphics(frame, tival::colour::standard_palette);
  }
}
BENCHMARK(present_graphics)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMillisecond);

void palette_lookup_floor(benchmark::State& state) {
  const Frame frame = striped_frame();
  std::vector<std::uint32_t> pixels(Frame{}.size());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    window::frame_pixels(frame, tival::colour::standard_palette, pixels, 320);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(palette_lookup_floor)->Unit(benchmark::kMillisecond);

// A plain SDL program that waits for its window to be closed.
int wait_floor() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window_bench: no video: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* plain =
      SDL_CreateWindow("TiVal floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  if (plain == nullptr) {
    std::fprintf(stderr, "window_bench: no window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Event event{};
  while (SDL_WaitEvent(&event) == 1) {
    if (event.type == SDL_QUIT) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--wait-floor") return wait_floor();
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<window::WindowDisplay> display;
  if (window::start_video({"x11"})) {
    display = std::make_unique<window::WindowDisplay>(
        true, true, tival::platform::posix::process_signals());
    if (display->can_show_graphics()) {
      display->show_graphics();
      shown = display.get();
    }
  }
  if (shown == nullptr) std::fprintf(stderr, "window_bench: no window: %s\n", SDL_GetError());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shown = nullptr;
  display.reset();
  // The video stays up to the end, as in tival (window_backends.cpp says why).
  return 0;
}
