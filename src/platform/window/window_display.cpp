#include "platform/window/window_display.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/window/sdl_keys.h"
#include "platform/window/texture_pixels.h"
#include "platform/window/wayland.h"
#include "platform/window/x11.h"
#include "window_icon.h"

namespace tival::platform::window {
namespace {

// The longest one wait for SDL's events lasts when no thread turns signals into events
// (it could not be started): a termination request is then looked at this often.
constexpr int unwatched_wait_slice_ms = 100;
constexpr KeyStroke enter_key{'\r', 0x1C, false};

}  // namespace

bool start_video(const std::vector<std::string>& drivers) {
  // Our own handlers turn signals into termination requests; SDL's must not replace them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // On X11 a software framebuffer: a present has reached the window system when it
  // returns. (SDL's Wayland driver has none; there the window takes a renderer that
  // draws with OpenGL, in software where no graphics processor serves.)
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  for (const auto& driver : drivers) {
    if (driver == "wayland") {
      if (!wayland_compositor_usable()) continue;
      // Where OpenGL is drawn in software (llvmpipe, with no graphics processor), a
      // present of the small picture needs no thread of its own: Mesa's default of one
      // per core woke 30 threads for each (297 wake-ups a second against 9 without).
      // A value the user set stays; a graphics processor's driver ignores it.
      ::setenv("LP_NUM_THREADS", "0", 0);
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
      forgive_x_errors_of_gone_windows();
      report_lost_x_connection();
      watch_for_destroyed_windows();
    }
    return true;
  }
  return false;
}

WindowDisplay::WindowDisplay(bool video_ready, bool keeps_text, posix::SignalState& signals,
                             unsigned long given_window)
    : video_ready_(video_ready),
      keeps_text_(keeps_text),
      given_window_(given_window),
      signals_(signals) {
  if (video_ready_) signal_event_ = SDL_RegisterEvents(1);
}

WindowDisplay::~WindowDisplay() { close_window(); }

SDL_Window* WindowDisplay::create_window() {
  if (given_window_ != 0) {
    // The window id is the X11 Window value that SDL takes in place of a pointer.
    const auto id = static_cast<std::uintptr_t>(given_window_);
    return SDL_CreateWindowFrom(
        reinterpret_cast<const void*>(id));  // NOLINT(performance-no-int-to-ptr)
  }
  SDL_DisplayMode desktop{};
  Size size{640, 480};
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    size = initial_window_size({desktop.w, desktop.h});
  }
  return SDL_CreateWindow("TiVal",
                          SDL_WINDOWPOS_CENTERED,
                          SDL_WINDOWPOS_CENTERED,
                          size.width,
                          size.height,
                          SDL_WINDOW_RESIZABLE);
}

void WindowDisplay::idle_given(int max_ms) {
  pump(0);
  if (max_ms > 0 && !ending()) {
    const long long wait_ns = posix::idle_ns(max_ms);
    const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000LL),
                           static_cast<long>(wait_ns % 1'000'000'000LL)};
    // A signal, or anything from the X server: the window's new size, an exposure.
    std::array<pollfd, 2> waits{pollfd{signals_.wake_fd(), POLLIN, 0}, pollfd{x11_fd_, POLLIN, 0}};
    if (::ppoll(waits.data(), waits[1].fd >= 0 ? 2 : 1, &timeout, nullptr) > 0 &&
        (waits[0].revents & POLLIN) != 0) {
      signals_.drain_wake();
    }
    pump(0);
  }
}

bool WindowDisplay::open_window() {
  if (window_) return true;
  if (!video_ready_) return false;
  window_.reset(create_window());
  // A screensaver's window id that names no window: no display.
  if (window_ && given_window_ != 0 && !x11_window_exists(window_.get())) window_.reset();
  x11_id_ = x11_window_id(window_.get());
  if (window_ && given_window_ != 0) {
    watch_given_window(window_.get());
    x11_fd_ = x11_connection_fd(window_.get());
  }
  if (window_ && given_window_ == 0) {
    // The icon drawn from the demo scenes at build time (make_icons); SDL copies it.
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(window_icon_rgba.data()),
                                           window_icon_px,
                                           window_icon_px,
                                           32,
                                           window_icon_px * 4,
                                           SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) SDL_SetWindowIcon(window_.get(), icon);
    SDL_FreeSurface(icon);
  }
  if (window_) {
    const bool software = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") != 0;
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, software ? SDL_RENDERER_SOFTWARE : 0));
  }
  if (renderer_) {
    graphics_texture_.reset(SDL_CreateTexture(renderer_.get(),
                                              SDL_PIXELFORMAT_RGB888,
                                              SDL_TEXTUREACCESS_STREAMING,
                                              graphics_width_px,
                                              graphics_height_px));
  }
  if (!graphics_texture_) {
    close_window();
    return false;
  }
  SDL_SetTextureScaleMode(graphics_texture_.get(), SDL_ScaleModeNearest);
  // A given window reads no text, and its waits watch the signals themselves.
  if (given_window_ != 0) return true;
  SDL_StartTextInput();
  if (signal_event_ != static_cast<Uint32>(-1)) {
    wake_ = std::make_unique<SignalWake>(signals_.wake_fd(), signal_event_);
  }
  return true;
}

void WindowDisplay::close_window() {
  wake_.reset();
  text_.release();
  graphics_texture_.reset();
  renderer_.reset();
  if (window_) {
    window_.reset();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
}

bool WindowDisplay::can_show_graphics() { return open_window(); }

void WindowDisplay::show_graphics() {
  shown_ = Shown::Graphics;
  frame_.fill(0);
  teletype_.clear();
  draw();
}

bool WindowDisplay::console_shown() {
  if (shown_ != Shown::Graphics || !window_) return false;
  if (!small_glyphs_) {
    small_glyphs_ =
        std::make_unique<Cp437Glyphs>(cp437_glyphs_from(load_console_fonts(small_glyph_height_px)));
  }
  return true;
}

void WindowDisplay::show_console_output(std::string_view bytes) {
  if (!console_shown()) return;
  for (int bells = teletype_.write(bytes); bells > 0; --bells) bell();
  draw();
}

void WindowDisplay::show_console_words(std::string_view words) {
  constexpr int prompt_rows = 3;  // CR, LF, the prompt, CR, LF
  if (console_shown() && teletype_.write_words(words, prompt_rows)) draw();
}

void WindowDisplay::show_text(int columns, int rows) {
  shown_ = Shown::Text;
  text_.clear(columns, rows);
  draw();
}

void WindowDisplay::present_graphics(const Frame& frame, const Palette& palette) {
  frame_ = frame;
  palette_ = palette;
  draw();
}

void WindowDisplay::present_text(const TextScreen& screen) {
  text_.set(screen);
  palette_ = *screen.palette;
  draw();
}

void WindowDisplay::bell() {
  if (given_window_ == 0) ring_bell(window_.get());
}

void WindowDisplay::restore_start_state() {
  // Nothing else keeps the credits: the window shows them until a key or its close.
  if (shown_ == Shown::Text && window_ && keeps_text_) {
    keys_.clear();
    while (keys_.empty() && !ending()) pump(-1);
  }
  close_window();
  shown_ = Shown::StartUp;
}

bool WindowDisplay::ending() const { return closed_ || signals_.termination_requested(); }

bool WindowDisplay::upload_graphics() {
  void* pixels = nullptr;
  int pitch_bytes = 0;
  if (SDL_LockTexture(graphics_texture_.get(), nullptr, &pixels, &pitch_bytes) != 0) return false;
  const auto pitch = static_cast<std::size_t>(pitch_bytes) / sizeof(std::uint32_t);
  const std::span out(static_cast<std::uint32_t*>(pixels), pitch * graphics_height_px);
  frame_pixels(frame_, palette_, out, pitch);
  if (small_glyphs_)
    teletype_.draw(out, pitch, *small_glyphs_, xrgb(palette_[15]), xrgb(palette_[0]));
  SDL_UnlockTexture(graphics_texture_.get());
  return true;
}

void WindowDisplay::draw() {
  if (!renderer_ || destroyed_ || shown_ == Shown::StartUp) return;
  SDL_Texture* texture = nullptr;
  if (shown_ == Shown::Graphics) {
    if (upload_graphics()) texture = graphics_texture_.get();
  } else {
    texture = text_.upload(renderer_.get(), palette_);
  }
  if (texture == nullptr) return;
  Size output{};
  SDL_GetRendererOutputSize(renderer_.get(), &output.width, &output.height);
  const Rect rect = picture_rect(output);
  const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(renderer_.get(), texture, nullptr, &target);
  SDL_RenderPresent(renderer_.get());
}

std::vector<std::uint32_t> WindowDisplay::shown_pixels(Size& size) {
  size = {};
  if (!renderer_) return {};
  SDL_GetRendererOutputSize(renderer_.get(), &size.width, &size.height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) *
                                    static_cast<std::size_t>(size.height));
  if (SDL_RenderReadPixels(renderer_.get(),
                           nullptr,
                           SDL_PIXELFORMAT_RGB888,
                           pixels.data(),
                           size.width * static_cast<int>(sizeof(std::uint32_t))) != 0) {
    size = {};
    return {};
  }
  for (auto& pixel : pixels) pixel &= 0x00FFFFFFU;
  return pixels;
}

void WindowDisplay::push_key(const KeyStroke& key) {
  // A screensaver's keys are the screensaver's: they end it, not the show.
  if (given_window_ != 0) return;
  if (keys_.size() >= key_buffer_size) {
    bell();
    return;
  }
  keys_.push_back(key);
}

void WindowDisplay::handle(const SDL_Event& event) {
  if (!destroyed_ && tells_destroyed(event, x11_id_)) {
    // As a close, but for good: the window is gone, only its handles stay.
    destroyed_ = true;
    closed_ = true;
  }
  switch (event.type) {
    case SDL_QUIT: closed_ = true; break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        draw();
      }
      break;
    case SDL_KEYDOWN: {
      // The text of this key press, if any, is the event SDL queued right behind it.
      SDL_Event next{};
      std::string text;
      if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
          next.type == SDL_TEXTINPUT) {
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
        text = next.text.text;
      }
      for (const auto& key : key_events(event.key.keysym, text)) {
        if (const auto stroke = keymap::to_keystroke(key)) push_key(*stroke);
      }
      break;
    }
    case SDL_TEXTINPUT:
      for (const auto& key : text_events(event.text.text)) {
        if (const auto stroke = keymap::to_keystroke(key)) push_key(*stroke);
      }
      break;
    default:
      if (event.type == signal_event_) {
        // Emptied before the watch goes on, so the next signal wakes the next wait.
        signals_.drain_wake();
        if (wake_) wake_->taken();
      }
      break;
  }
}

void WindowDisplay::pump(int wait_ms) {
  if (!window_) return;
  SDL_Event event{};
  bool got = false;
  if (wait_ms == 0 || ending()) {
    got = SDL_PollEvent(&event) == 1;
  } else if (wake_ && wake_->watching()) {
    got = (wait_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait_ms)) == 1;
  } else {
    const int slice_ms =
        wait_ms < 0 ? unwatched_wait_slice_ms : std::min(wait_ms, unwatched_wait_slice_ms);
    got = SDL_WaitEventTimeout(&event, slice_ms) == 1;
  }
  while (got) {
    handle(event);
    got = SDL_PollEvent(&event) == 1;
  }
}

void WindowDisplay::wait_for_signal(int max_ms) {
  if (max_ms <= 0 || ending()) return;
  const long long wait_ns = posix::idle_ns(max_ms);
  const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000LL),
                         static_cast<long>(wait_ns % 1'000'000'000LL)};
  pollfd wake{signals_.wake_fd(), POLLIN, 0};
  if (::ppoll(&wake, 1, &timeout, nullptr) > 0 && (wake.revents & POLLIN) != 0) {
    signals_.drain_wake();
  }
}

std::optional<KeyStroke> WindowDisplay::take_key() {
  pump(0);
  if (keys_.empty()) return std::nullopt;
  const KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void WindowDisplay::discard_keys() {
  pump(0);
  keys_.clear();
}

KeyStroke WindowDisplay::wait_key() {
  for (;;) {
    if (const auto key = take_key()) return *key;
    // Nothing will come without a window, from a closed one, or once the program is
    // asked to end.
    if (!window_ || ending()) return enter_key;
    pump(-1);
  }
}

void WindowDisplay::idle(int max_ms) {
  if (window_ && given_window_ != 0) {
    idle_given(max_ms);
  } else if (!window_) {
    wait_for_signal(max_ms);
  } else if (max_ms > 0) {
    pump(max_ms);
  }
}

}  // namespace tival::platform::window
