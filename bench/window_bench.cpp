// The window's present on a real X server: frame to window, as the show does after each
// drawing, at the opening size and at twice it. The floor is the palette lookup alone.
// Run by bench/window-cost, which starts its own Xvfb.
//
// window_bench --wait-floor opens a window and waits on SDL_WaitEvent until it is closed:
// the floor of the window's waits on the credits. window_bench --present-floor shows a
// 320 x 200 frame in a 640 x 480 window and presents it again every 0.3 s, one quarter
// changed, waiting on SDL_WaitEventTimeout in between: the floor of the show's blinks.
// bench/window-cost measures both beside tival.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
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

// A plain SDL window, or none (the reason said).
SDL_Window* plain_window() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window_bench: no video: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_Window* plain =
      SDL_CreateWindow("TiVal floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  if (plain == nullptr) std::fprintf(stderr, "window_bench: no window: %s\n", SDL_GetError());
  return plain;
}

// A plain SDL program that waits for its window to be closed.
int wait_floor() {
  if (plain_window() == nullptr) return 1;
  SDL_Event event{};
  while (SDL_WaitEvent(&event) == 1) {
    if (event.type == SDL_QUIT) break;
  }
  return 0;
}

// A plain SDL program that shows a frame, as the show does in a window, and presents it
// again every 0.3 s with one quarter's colours turned, until its window is closed.
int present_floor() {
  SDL_Window* plain = plain_window();
  if (plain == nullptr) return 1;
  // Drawn in software straight onto the window, as the show draws: without the hint the
  // window's surface goes through OpenGL, whose software rasteriser wakes 200 times a
  // second.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(plain, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* texture =
      renderer == nullptr
          ? nullptr
          : SDL_CreateTexture(
                renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  if (texture == nullptr) {
    std::fprintf(stderr, "window_bench: no texture: %s\n", SDL_GetError());
    return 1;
  }
  Frame frame = striped_frame();
  const Uint32 period_ms = 300;
  Uint32 next_ms = SDL_GetTicks();
  for (std::size_t blink = 0;; ++blink) {
    // One quarter changes, as a blink's frame changes it.
    const std::size_t left = (blink % 2) * 160;
    const std::size_t top = (blink / 2 % 2) * 100;
    for (std::size_t y = top; y < top + 100; ++y) {
      for (std::size_t x = left; x < left + 160; ++x) {
        frame[y * 320 + x] = static_cast<std::uint8_t>((frame[y * 320 + x] + 1) % 16);
      }
    }
    void* pixels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch_bytes) == 0) {
      const auto pitch = static_cast<std::size_t>(pitch_bytes) / sizeof(std::uint32_t);
      window::frame_pixels(frame,
                           tival::colour::standard_palette,
                           std::span(static_cast<std::uint32_t*>(pixels), pitch * 200),
                           pitch);
      SDL_UnlockTexture(texture);
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect target{0, 0, 640, 480};
    SDL_RenderCopy(renderer, texture, nullptr, &target);
    SDL_RenderPresent(renderer);
    next_ms += period_ms;
    SDL_Event event{};
    for (Uint32 now_ms = SDL_GetTicks(); static_cast<Sint32>(next_ms - now_ms) > 0;
         now_ms = SDL_GetTicks()) {
      if (SDL_WaitEventTimeout(&event, static_cast<int>(next_ms - now_ms)) == 1 &&
          event.type == SDL_QUIT) {
        return 0;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--wait-floor") return wait_floor();
  if (argc == 2 && std::string_view(argv[1]) == "--present-floor") return present_floor();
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
