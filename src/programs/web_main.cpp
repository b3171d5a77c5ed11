// The web page's entry points, which the page calls: run the show, stop a running one,
// hand over keys and taps, make a picture file of two images. Each run has a
// platform of its own; the records of the system are reset by start-up.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string_view>

#include "graphics/picture_file.h"
#include "pictures/dropped_images.h"
#include "platform/keymap/key_map.h"
#include "platform/web/browser_keys.h"
#include "platform/web/web_platform.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"

namespace {

using tival::platform::web::StopRequest;
using tival::platform::web::WebBackends;

StopRequest stop_request;
// Where the page writes a keydown's key and code, as two NUL-terminated UTF-8 texts.
// The page calls in while the show sleeps, straight and not through ccall (which would
// take the call for the end of the sleep), so the texts need a place of their own.
constexpr std::size_t key_text_bytes = 64;
std::array<char, 2 * key_text_bytes> key_texts{};
std::unique_ptr<WebBackends> backends;

}  // namespace

extern "C" {

// Runs the show on the files of the current directory; the exit status when it ends.
EMSCRIPTEN_KEEPALIVE int tival_run() {
  stop_request.clear();
  backends = std::make_unique<WebBackends>(stop_request);
  tival::platform::install(backends->platform());
  try {
    tival::services::start_up(tival::show::main_sequence, tival::show::reset_system_state);
  } catch (const tival::services::SystemExit& exit) {
    return exit.status;
  }
}

// The buffer for tival_key: the key at its start, the code key_text_bytes further on.
EMSCRIPTEN_KEEPALIVE char* tival_key_texts() { return key_texts.data(); }

// A keydown of the page: key and code as KeyboardEvent has them (in the buffer above),
// modifiers as bits (1 Shift, 2 Ctrl, 4 Alt, 8 AltGr). 1 when it became a keystroke.
EMSCRIPTEN_KEEPALIVE int tival_key(int modifiers) {
  if (backends == nullptr) return 0;
  key_texts[key_text_bytes - 1] = '\0';
  key_texts.back() = '\0';
  const std::string_view key(key_texts.data());
  const std::string_view code(key_texts.data() + key_text_bytes);
  const tival::platform::keymap::Modifiers held{
      (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0, (modifiers & 8) != 0};
  const auto stroke =
      tival::platform::keymap::to_keystroke(tival::platform::web::key_event_for({key, code, held}));
  if (!stroke) return 0;
  backends->display().strike(*stroke);
  return 1;
}

// The picture file of two images decoded by the browser, as RGBA pixels, into out
// (16,015 bytes). 1 on success, 0 when a size is wrong or the conversion fails.
EMSCRIPTEN_KEEPALIVE int tival_make_picture(const std::uint8_t* base, int base_width,
                                            int base_height, const std::uint8_t* alternate,
                                            int alternate_width, int alternate_height,
                                            std::uint8_t* out) {
  if (base_width <= 0 || base_height <= 0 || alternate_width <= 0 || alternate_height <= 0) {
    return 0;
  }
  const auto image = [](const std::uint8_t* rgba, int width, int height) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const auto bytes = tival::pictures::checked_product(w, h, 4);
    if (!bytes) return tival::pictures::RgbImage{};
    return tival::pictures::rgb_on_black({rgba, *bytes}, w, h);
  };
  try {
    const auto file = tival::pictures::picture_file_from(
        image(base, base_width, base_height), image(alternate, alternate_width, alternate_height));
    if (!file || file->size() != tival::graphics::picture_file_bytes) return 0;
    std::copy(file->begin(), file->end(), out);
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// A tap or click on the picture: Enter, as for a keydown. 1 when it became a keystroke.
EMSCRIPTEN_KEEPALIVE int tival_tap() {
  if (backends == nullptr) return 0;
  const auto stroke = tival::platform::keymap::to_keystroke(tival::platform::web::tap_event());
  if (!stroke) return 0;
  backends->display().strike(*stroke);
  return 1;
}

// Ends a running show at its next wait or poll, as a normal end without the credits.
EMSCRIPTEN_KEEPALIVE void tival_stop() { stop_request.request(); }

}  // extern "C"
