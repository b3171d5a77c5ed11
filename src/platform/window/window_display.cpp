#include "platform/window/window_display.h"

#include <algorithm>
#include <cstring>

#include "platform/posix/signals.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/pixels.h"
#include "platform/window/sdl_keys.h"
#include "platform/window/x11.h"
#include "window_icon.h"

namespace tival::platform::window {
namespace {

// The longest one wait for SDL's events lasts: SDL does not see our signal pipe, so a
// termination request is looked at this often while the window waits.
constexpr int event_wait_slice_ms = 100;
constexpr KeyStroke enter_key{'\r', 0x1C, false};

}  // namespace

bool start_video(const std::vector<std::string>& drivers) {
  // Our own handlers turn signals into termination requests; SDL's must not replace them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A software framebuffer: a present has reached the window system when it returns.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  for (const auto& driver : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
      forgive_x_errors_of_gone_windows();
    }
    return true;
  }
  return false;
}

void stop_video() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

WindowDisplay::WindowDisplay(bool video_ready, terminal::TerminalDisplay* terminal,
                             bool keys_from_window)
    : video_ready_(video_ready), terminal_(terminal), keys_from_window_(keys_from_window) {}

WindowDisplay::~WindowDisplay() { close_window(); }

bool WindowDisplay::open_window() {
  if (window_) return true;
  if (!video_ready_) return false;
  SDL_DisplayMode desktop{};
  Size size{640, 480};
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    size = initial_window_size({desktop.w, desktop.h});
  }
  window_.reset(SDL_CreateWindow("TiVal",
                                 SDL_WINDOWPOS_CENTERED,
                                 SDL_WINDOWPOS_CENTERED,
                                 size.width,
                                 size.height,
                                 SDL_WINDOW_RESIZABLE));
  if (window_) {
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
  if (window_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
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
  SDL_StartTextInput();
  return true;
}

void WindowDisplay::close_window() {
  text_texture_.reset();
  text_texture_size_ = {};
  graphics_texture_.reset();
  renderer_.reset();
  if (window_) {
    window_.reset();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
}

void WindowDisplay::record_start_state() {
  if (terminal_ != nullptr) terminal_->record_start_state();
}

bool WindowDisplay::can_show_graphics() { return open_window(); }

void WindowDisplay::show_graphics() {
  shown_ = Shown::Graphics;
  frame_.fill(0);
  teletype_.clear();
  draw();
}

void WindowDisplay::show_console_output(std::string_view bytes) {
  if (shown_ != Shown::Graphics || !window_) return;
  if (!small_glyphs_) {
    small_glyphs_ =
        std::make_unique<Cp437Glyphs>(cp437_glyphs_from(load_console_fonts(small_glyph_height_px)));
  }
  for (int bells = teletype_.write(bytes); bells > 0; --bells) bell();
  draw();
}

void WindowDisplay::show_text(int columns, int rows) {
  if (terminal_ != nullptr) {
    // The text screen is the terminal's: the window has done its part.
    close_window();
    shown_ = Shown::Text;
    terminal_->show_text(columns, rows);
    return;
  }
  shown_ = Shown::Text;
  text_columns_ = columns;
  text_rows_ = rows;
  text_cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                     TextCell{});
  draw();
}

void WindowDisplay::present_graphics(const Frame& frame, const Palette& palette) {
  frame_ = frame;
  palette_ = palette;
  draw();
}

void WindowDisplay::present_text(const TextScreen& screen) {
  if (terminal_ != nullptr) {
    terminal_->present_text(screen);
    return;
  }
  text_cells_.assign(screen.cells.begin(), screen.cells.end());
  text_columns_ = screen.columns;
  text_rows_ = screen.rows;
  palette_ = *screen.palette;
  draw();
}

void WindowDisplay::bell() {
  if (terminal_ != nullptr) {
    terminal_->bell();
  } else {
    ring_bell(window_.get());
  }
}

void WindowDisplay::restore_start_state() {
  if (terminal_ != nullptr) {
    close_window();
    terminal_->restore_start_state();
    shown_ = Shown::StartUp;
    return;
  }
  // No terminal keeps the credits: the window shows them until a key or its close.
  if (shown_ == Shown::Text && window_ && keys_from_window_) {
    keys_.clear();
    while (keys_.empty() && !ending()) pump(event_wait_slice_ms);
  }
  close_window();
  shown_ = Shown::StartUp;
}

bool WindowDisplay::ending() const { return closed_ || posix::termination_requested(); }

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

bool WindowDisplay::upload_text() {
  if (!glyphs_) {
    glyphs_ = std::make_unique<Cp437Glyphs>(cp437_glyphs_from(load_console_fonts()));
  }
  const Size size{text_columns_ * glyph_width_px, text_rows_ * glyph_height_px};
  if (size != text_texture_size_) {
    text_texture_.reset(SDL_CreateTexture(renderer_.get(),
                                          SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_STREAMING,
                                          size.width,
                                          size.height));
    if (!text_texture_) return false;
    SDL_SetTextureScaleMode(text_texture_.get(), SDL_ScaleModeNearest);
    text_texture_size_ = size;
  }
  void* pixels = nullptr;
  int pitch_bytes = 0;
  if (SDL_LockTexture(text_texture_.get(), nullptr, &pixels, &pitch_bytes) != 0) return false;
  const auto pitch = static_cast<std::size_t>(pitch_bytes) / sizeof(std::uint32_t);
  const TextScreen screen{text_columns_, text_rows_, text_cells_, 1, 1, &palette_};
  text_pixels(
      screen,
      *glyphs_,
      std::span(static_cast<std::uint32_t*>(pixels), pitch * static_cast<std::size_t>(size.height)),
      pitch);
  SDL_UnlockTexture(text_texture_.get());
  return true;
}

void WindowDisplay::draw() {
  if (!renderer_ || shown_ == Shown::StartUp) return;
  const bool graphics = shown_ == Shown::Graphics;
  if (graphics ? !upload_graphics() : !upload_text()) return;
  Size output{};
  SDL_GetRendererOutputSize(renderer_.get(), &output.width, &output.height);
  const Rect rect = picture_rect(output);
  const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(
      renderer_.get(), graphics ? graphics_texture_.get() : text_texture_.get(), nullptr, &target);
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
  if (keys_.size() >= key_buffer_size) {
    bell();
    return;
  }
  keys_.push_back(key);
}

void WindowDisplay::handle(const SDL_Event& event) {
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
    default: break;
  }
}

void WindowDisplay::pump(int wait_ms) {
  if (!window_) return;
  SDL_Event event{};
  bool got = wait_ms > 0 ? SDL_WaitEventTimeout(&event, wait_ms) == 1 : SDL_PollEvent(&event) == 1;
  while (got) {
    handle(event);
    got = SDL_PollEvent(&event) == 1;
  }
}

std::optional<KeyStroke> WindowDisplay::take_key() {
  pump(0);
  if (!keys_.empty()) {
    const KeyStroke key = keys_.front();
    keys_.pop_front();
    return key;
  }
  if (terminal_ != nullptr) return terminal_->take_key();
  return std::nullopt;
}

void WindowDisplay::discard_keys() {
  pump(0);
  keys_.clear();
  if (terminal_ != nullptr) terminal_->discard_keys();
}

KeyStroke WindowDisplay::wait_key() {
  for (;;) {
    if (const auto key = take_key()) return *key;
    // Nothing will come from a closed window, or once the program is asked to end.
    if (ending()) return enter_key;
    if (!window_) {
      if (terminal_ != nullptr) return terminal_->wait_key();
      return enter_key;
    }
    idle(event_wait_slice_ms);
  }
}

void WindowDisplay::idle(int max_ms) {
  if (!window_) {
    if (terminal_ != nullptr) {
      terminal_->idle(max_ms);
    } else {
      clock_.idle(max_ms);
    }
    return;
  }
  if (max_ms > 0) pump(std::min(max_ms, event_wait_slice_ms));
  if (terminal_ != nullptr) terminal_->idle(0);
}

}  // namespace tival::platform::window
