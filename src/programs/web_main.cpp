// The web page's entry points, which the page calls: run the show, stop a running one,
// hand over keys and taps, make a picture file of two images, and make the files to keep
// (the picture files as one ZIP, the saved show). Each run has a platform of its own;
// the records of the system are reset by start-up.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/image_kind.h"
#include "graphics/image_store.h"
#include "graphics/load_hint.h"
#include "graphics/picture_file.h"
#include "pictures/dropped_images.h"
#include "platform/keymap/key_map.h"
#include "platform/web/browser_keys.h"
#include "platform/web/kept_files.h"
#include "platform/web/web_platform.h"
#include "saved_show/saved_show.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"

namespace {

using tival::platform::web::PageFiles;
using tival::platform::web::StopRequest;
using tival::platform::web::WebBackends;

StopRequest stop_request;
// The picture files the show opens, as the page handed them over.
PageFiles page_files;
// Where the page writes a keydown's key and code, as two NUL-terminated UTF-8 texts.
// The page calls in while the show sleeps, straight and not through ccall (which would
// take the call for the end of the sleep), so the texts need a place of their own.
constexpr std::size_t key_text_bytes = 64;
std::array<char, 2 * key_text_bytes> key_texts{};
std::unique_ptr<WebBackends> backends;
// What tival_bundle or tival_zip made last, for the page to copy out.
std::vector<std::uint8_t> kept;

constexpr std::array<std::string_view, 4> picture_names{
    "tival.gr0", "tival.gr1", "tival.gr2", "tival.gr3"};

// The picture files, one after another in data, sizes[k] bytes each (-1: none).
std::array<std::optional<std::span<const std::uint8_t>>, 4> pictures_in(const std::uint8_t* data,
                                                                        const int* sizes) {
  std::array<std::optional<std::span<const std::uint8_t>>, 4> pictures;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    if (sizes[k] < 0) continue;
    const auto bytes = static_cast<std::size_t>(sizes[k]);
    pictures[k] = std::span(data, bytes);
    data += bytes;
  }
  return pictures;
}

int keep(std::vector<std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return -1;
  kept = std::move(bytes);
  return static_cast<int>(kept.size());
}

}  // namespace

extern "C" {

// The show's picture files from now on, tival.gr0 to tival.gr3, given one after another in
// data, sizes[k] bytes each (-1: none). 1 when they are taken, 0 when memory ran out.
EMSCRIPTEN_KEEPALIVE int tival_set_pictures(const std::uint8_t* data, const int* sizes) {
  const auto pictures = pictures_in(data, sizes);
  try {
    page_files.clear();
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      if (pictures[k]) {
        page_files.put(std::string(picture_names[k]),
                       std::vector<std::uint8_t>(pictures[k]->begin(), pictures[k]->end()));
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    page_files.clear();
    return 0;
  }
}

// Runs the show on the picture files the page handed over; the exit status when it ends.
EMSCRIPTEN_KEEPALIVE int tival_run() {
  stop_request.clear();
  backends = std::make_unique<WebBackends>(stop_request, page_files);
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

// The text screen as HTML, for the page to show; an empty text before the first run.
EMSCRIPTEN_KEEPALIVE const char* tival_text_html() {
  static std::string html;
  html = backends == nullptr ? std::string() : backends->display().text_html();
  return html.c_str();
}

// A tap or click on the picture: Enter, as for a keydown. 1 when it became a keystroke.
EMSCRIPTEN_KEEPALIVE int tival_tap() {
  if (backends == nullptr) return 0;
  const auto stroke = tival::platform::keymap::to_keystroke(tival::platform::web::tap_event());
  if (!stroke) return 0;
  backends->display().strike(*stroke);
  return 1;
}

// The saved show of the page's own files and the picture files, given one after another
// in data: sizes holds the page's, the script's and the WebAssembly's sizes, then each
// picture file's (-1: none). The size of what tival_kept() then holds; -1 when the page
// has no place for the show.
EMSCRIPTEN_KEEPALIVE int tival_bundle(const std::uint8_t* data, const int* sizes) {
  for (int k = 0; k < 3; ++k) {
    if (sizes[k] < 0) return -1;
  }
  const auto bytes = [&](int k) { return static_cast<std::size_t>(sizes[k]); };
  tival::saved_show::ShowParts parts;
  parts.page = std::string_view(reinterpret_cast<const char*>(data), bytes(0));  // NOLINT
  parts.script = std::span(data + bytes(0), bytes(1));
  parts.wasm = std::span(data + bytes(0) + bytes(1), bytes(2));
  parts.pictures = pictures_in(data + bytes(0) + bytes(1) + bytes(2), sizes + 3);
  try {
    const auto show = tival::saved_show::bundle_show(parts);
    if (!show) return -1;
    return keep(std::vector<std::uint8_t>(show->begin(), show->end()));
  } catch (const std::exception&) {
    return -1;
  }
}

// The picture files given one after another in data, sizes[k] bytes each (-1: none), as
// one ZIP archive of tival.gr0 to tival.gr3, dated by time (year, month, day, hour,
// minute, second). The size of what tival_kept() then holds, or -1.
EMSCRIPTEN_KEEPALIVE int tival_zip(const std::uint8_t* data, const int* sizes, const int* time) {
  const auto pictures = pictures_in(data, sizes);
  std::vector<tival::platform::web::ZipEntry> entries;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    if (pictures[k]) entries.push_back({picture_names[k], *pictures[k]});
  }
  try {
    auto archive = tival::platform::web::zip_stored(
        entries, {time[0], time[1], time[2], time[3], time[4], time[5]});
    return archive ? keep(std::move(*archive)) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tival_kept() { return kept.data(); }

// What the show would say of a picture file chosen for the quarter (0 to 3) under the
// name, in the words tival writes after its report (without its folder, which on the
// page is none of the user's); an empty text when the show would show it.
EMSCRIPTEN_KEEPALIVE const char* tival_picture_notice(const std::uint8_t* bytes, int size,
                                                      int quarter, const char* name) {
  static std::string notice;
  notice.clear();
  if (size < 0 || quarter < 0 || quarter > 3) return notice.c_str();
  const std::span file(bytes, static_cast<std::size_t>(size));
  constexpr std::size_t header_bytes = 7;
  constexpr std::size_t first_bytes = 16;
  const auto first = file.first(std::min(file.size(), first_bytes));
  const auto promised = [&]() -> std::size_t {
    const std::size_t length = file[5] | (file[6] << 8);
    const std::size_t start = file[3] | (file[4] << 8);
    const std::size_t room =
        start < tival::graphics::store_bytes ? tival::graphics::store_bytes - start : 0;
    return header_bytes + std::min(length, room);
  };
  try {
    if (file.size() < header_bytes || file.size() < promised() ||
        !tival::graphics::image_kind(first).empty()) {
      notice = tival::graphics::not_a_picture_file_hint(name, "", first, file.size());
    }
  } catch (const std::exception&) {
    notice.clear();
  }
  return notice.c_str();
}

// Ends a running show at its next wait or poll, as a normal end without the credits.
EMSCRIPTEN_KEEPALIVE void tival_stop() { stop_request.request(); }

}  // extern "C"
