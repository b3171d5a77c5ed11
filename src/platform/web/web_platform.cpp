#include "platform/web/web_platform.h"

#include <emscripten.h>
#include <emscripten/stack.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "colour/palette.h"

// The page side of each step: window.tival_page is the page's small drawing object.
// NOLINTBEGIN: the bodies are JavaScript.
EM_JS(void, page_show_graphics, (), { window.tival_page.show_graphics(); });
EM_JS(void, page_show_text, (int columns, int rows),
      { window.tival_page.show_text(columns, rows); });
EM_JS(void, page_put_frame, (const std::uint8_t* rgba, int x, int y, int width, int height), {
  window.tival_page.put_frame(HEAPU8.subarray(rgba, rgba + 320 * 200 * 4), x, y, width, height);
});
// The text screen changed; the page asks for it (tival_text_html) when it shows it.
EM_JS(void, page_text_changed, (), { window.tival_page.text_changed(); });
EM_JS(void, page_set_output, (const char* text),
      { window.tival_page.set_output(UTF8ToString(text)); });
EM_JS(void, page_bell, (), { window.tival_page.bell(); });
EM_JS(void, page_show_words, (const char* line),
      { window.tival_page.show_words(UTF8ToString(line)); });
// Sleeps until the page hands over a key or a tap or asks the show to stop: no timer runs
// while a report waits for its key.
EM_ASYNC_JS(void, page_wait_for_key, (), { await window.tival_page.key_struck(); });
EM_JS(int, page_time_of_day, (), {
  const now = new Date();
  return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 100 +
         Math.floor(now.getMilliseconds() / 10);
});
// NOLINTEND

// The show's current folder is the page's folder of picture files (page_files.h), which
// is in memory only and has no place among the runtime's files: getcwd() gives its name,
// which the show's reports name and the page takes out of them again.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,google-runtime-int,readability-identifier-naming)
extern "C" long __syscall_getcwd(long buf, long size) {
  constexpr std::string_view folder = "/pictures";
  if (size <= 0) return -EINVAL;
  if (static_cast<std::size_t>(size) < folder.size() + 1) return -ERANGE;
  auto* out = reinterpret_cast<char*>(buf);  // NOLINT(performance-no-int-to-ptr)
  std::copy(folder.begin(), folder.end(), out);
  out[folder.size()] = '\0';
  return static_cast<long>(folder.size() + 1);  // NOLINT(google-runtime-int)
}

namespace tival::platform::web {
namespace {

constexpr int start_columns = 80;
constexpr int start_rows = 25;

}  // namespace

void WebDisplay::record_start_state() { clear_text(start_columns, start_rows); }

void WebDisplay::show_graphics() {
  shown_ = Shown::Graphics;
  // The page clears the canvas to black, colour 0 of every palette the show uses.
  shown_frame_.fill(0);
  shown_palette_ = colour::standard_palette;
  frame_to_rgba(shown_frame_, shown_palette_, rgba_);
  page_show_graphics();
}

void WebDisplay::show_text(int columns, int rows) { clear_text(columns, rows); }

void WebDisplay::clear_text(int columns, int rows) {
  shown_ = Shown::Text;
  columns_ = columns;
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), TextCell{});
  cursor_ = CursorCell{};
  page_show_text(columns, rows);
  draw_text(std::nullopt);
}

// Only the changed rectangle goes to the canvas: the browser then repaints no more.
void WebDisplay::present_graphics(const Frame& frame, const Palette& palette) {
  const Area changed = palette == shown_palette_ ? changed_area(shown_frame_, frame) : whole_frame;
  frame_to_rgba(frame, palette, changed, rgba_);
  shown_frame_ = frame;
  shown_palette_ = palette;
  page_put_frame(rgba_.data(), changed.x, changed.y, changed.width_px, changed.height_px);
}

void WebDisplay::present_text(const TextScreen& screen) {
  if (screen.columns != columns_ || screen.rows != rows_) return;
  const std::size_t count = cells_.size();
  if (screen.cells.size() < count) return;
  std::copy_n(screen.cells.begin(), count, cells_.begin());
  if (screen.palette != nullptr) palette_ = *screen.palette;
  cursor_ = CursorCell{screen.cursor_row, screen.cursor_column};
  draw_text(std::nullopt);
}

void WebDisplay::draw_text(std::optional<CursorCell> cursor) {
  drawn_cursor_ = cursor;
  page_text_changed();
}

std::string WebDisplay::text_html() const {
  const TextScreen screen{columns_, rows_, cells_, cursor_.row, cursor_.column, &palette_};
  return text_screen_html(screen, palette_, drawn_cursor_);
}

void WebDisplay::bell() { page_bell(); }

void WebDisplay::restore_start_state() {
  const CursorCell cursor = cursor_;
  if (shown_ != Shown::Text || columns_ != start_columns || rows_ != start_rows) {
    clear_text(start_columns, start_rows);
  }
  cursor_ = cursor;
  draw_text(cursor_);
}

std::optional<KeyStroke> WebDisplay::take_key() {
  if (keys_.empty()) return std::nullopt;
  const KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

KeyStroke WebDisplay::wait_key() {
  for (;;) {
    if (auto key = take_key()) return *key;
    if (stop_.requested()) return KeyStroke{};
    page_wait_for_key();
  }
}

TimeOfDay WebClock::now() {
  int hundredths = page_time_of_day();
  TimeOfDay time;
  time.hundredths = hundredths % 100;
  hundredths /= 100;
  time.seconds = hundredths % 60;
  hundredths /= 60;
  time.minutes = hundredths % 60;
  time.hours = hundredths / 60;
  return time;
}

void WebClock::idle(int max_ms) {
  emscripten_sleep(static_cast<unsigned>(max_ms > 0 ? max_ms : 0));
}

void WebStreams::write_output(std::string_view bytes) {
  lines_.write(bytes);
  page_set_output(lines_.text().c_str());
}

void WebStreams::show_error_line(std::string_view line) {
  page_show_words(std::string(line).c_str());
}

std::size_t WebOperatingSystem::stack_limit_bytes() {
  return emscripten_stack_get_base() - emscripten_stack_get_end();
}

}  // namespace tival::platform::web
