// The browser as the platform: a canvas for the graphics screen, rows of text cells for
// the text screen, keystrokes from the page's keydown events, the browser's local time,
// the page's folder of picture files in memory and a line area of the page as standard output.
// Waits give the browser its turn through emscripten_sleep, so the page stays live. The web
// folder's entry, with browser_keys.h.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "colour/palette.h"
#include "platform/platform.h"
#include "platform/shown.h"
#include "platform/web/page_files.h"
#include "platform/web/page_render.h"

namespace tival::platform::web {

// Set from the page to end a running show (a new set of pictures, a new run).
class StopRequest {
 public:
  void request() { requested_ = true; }
  void clear() { requested_ = false; }
  [[nodiscard]] bool requested() const { return requested_; }

 private:
  bool requested_ = false;
};

class WebDisplay final : public Display, public Keyboard {
 public:
  explicit WebDisplay(const StopRequest& stop) : stop_(stop) {}

  void record_start_state() override;
  bool can_show_graphics() override { return true; }
  void show_graphics() override;
  void show_text(int columns, int rows) override;
  void present_graphics(const Frame& frame, const Palette& palette) override;
  void present_text(const TextScreen& screen) override;
  void bell() override;
  void restore_start_state() override;

  std::optional<KeyStroke> take_key() override;
  void discard_keys() override { keys_.clear(); }
  // Waits for the next keystroke; a stop request ends the wait with an empty one.
  KeyStroke wait_key() override;

  // A keystroke struck on the page.
  void strike(KeyStroke key) { keys_.push_back(key); }

  // The text screen as the page shows it: it takes it only when the text screen is in
  // sight once the show gives the browser its turn, so a text screen replaced at once
  // costs nothing.
  [[nodiscard]] std::string text_html() const;

 private:
  void clear_text(int columns, int rows);
  void draw_text(std::optional<CursorCell> cursor);

  const StopRequest& stop_;
  Shown shown_ = Shown::StartUp;
  int columns_ = 80;
  int rows_ = 25;
  std::vector<TextCell> cells_;
  Palette palette_ = colour::standard_palette;
  CursorCell cursor_{};
  // The cursor drawn on the text screen, if any.
  std::optional<CursorCell> drawn_cursor_;
  // What the canvas shows, as indices and as the RGBA pixels handed to the page.
  Frame shown_frame_{};
  Palette shown_palette_{};
  std::vector<std::uint8_t> rgba_ = std::vector<std::uint8_t>(frame_rgba_bytes);
  std::deque<KeyStroke> keys_;
};

// The browser's local time of day; idling sleeps and lets the page handle its events.
class WebClock final : public Clock {
 public:
  TimeOfDay now() override;
  void idle(int max_ms) override;
};

// The page's keyboard and line area are the console: the report and the key prompt go
// to the line area and stay there.
class WebStreams final : public StandardStreams {
 public:
  bool input_is_console() override { return true; }
  bool output_is_console() override { return true; }
  InputByte read_input_byte() override { return InputByte{InputByteKind::End, 0}; }
  void write_output(std::string_view bytes) override;
  // The line that says what to do, in the page's own words beside the report.
  void show_error_line(std::string_view line) override;

 private:
  OutputLines lines_;
};

class WebOperatingSystem final : public OperatingSystem {
 public:
  explicit WebOperatingSystem(const StopRequest& stop) : stop_(stop) {}
  OsVersion version() override { return OsVersion{2, 10}; }
  std::size_t stack_limit_bytes() override;
  // The page has no break key; the setting is kept only to be given back.
  bool break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  bool termination_requested() override { return stop_.requested(); }

 private:
  const StopRequest& stop_;
  bool break_checking_ = false;
};

// One run's platform.
class WebBackends {
 public:
  WebBackends(const StopRequest& stop, PageFiles& files)
      : display_(stop), files_(files), os_(stop) {}
  Platform& platform() { return platform_; }
  WebDisplay& display() { return display_; }

 private:
  WebDisplay display_;
  WebClock clock_;
  PageFiles& files_;
  WebStreams streams_;
  WebOperatingSystem os_;
  Platform platform_{display_, display_, clock_, files_, streams_, os_};
};

}  // namespace tival::platform::web
