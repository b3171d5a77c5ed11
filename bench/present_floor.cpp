// The floor of a window that shows something new every 0.3 s, as the show's blinks do: a
// plain SDL program that presents a frame (black, then grey, in turn) every 0.3 s and
// waits for SDL's events in between, with the renderer tival takes on that video driver
// (software on X11, OpenGL on Wayland). With XSCREENSAVER_WINDOW it draws into that
// window, as tival does as a screensaver. Ends when its window is closed, at a key, or
// at SIGTERM. Run by bench/desktop-cost.
#include <SDL.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

volatile std::sig_atomic_t ending = 0;
void on_term(int /*signal*/) { ending = 1; }

constexpr Uint32 present_interval_ms = 300;

}  // namespace

int main() {
  std::signal(SIGTERM, on_term);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  const char* given = std::getenv("XSCREENSAVER_WINDOW");
  SDL_Window* window = nullptr;
  if (given != nullptr) {
    // The window id is the X11 Window value that SDL takes in place of a pointer.
    const auto id = static_cast<std::uintptr_t>(std::strtoul(given, nullptr, 0));
    window = SDL_CreateWindowFrom(
        reinterpret_cast<const void*>(id));  // NOLINT(performance-no-int-to-ptr)
  } else {
    window = SDL_CreateWindow("TiVal floor",
                              SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED,
                              640,
                              480,
                              SDL_WINDOW_RESIZABLE);
  }
  if (window == nullptr) return 1;
  const bool software = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") != 0;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, software ? SDL_RENDERER_SOFTWARE : 0);
  if (renderer == nullptr) return 1;
  Uint32 next_ms = SDL_GetTicks();
  bool grey = false;
  while (ending == 0) {
    const Uint32 now_ms = SDL_GetTicks();
    if (static_cast<Sint32>(now_ms - next_ms) >= 0) {
      const Uint8 level = grey ? 85 : 0;
      grey = !grey;
      SDL_SetRenderDrawColor(renderer, level, level, level, 255);
      SDL_RenderClear(renderer);
      SDL_RenderPresent(renderer);
      next_ms += present_interval_ms;
      continue;
    }
    // A screensaver's window never wakes SDL's waits, so those are cut to the present.
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(next_ms - now_ms)) == 1) {
      if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN ||
          (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        break;
      }
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
