#include "graphics/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/load_hint.h"
#include "graphics/loader.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "colour/palette.h"
#include "console/text_console.h"
#include "graphics/image_record.h"
#include "services/errors.h"

namespace tival::graphics {
namespace {

using services::Error;
using services::raise_error;

ScreenState state{};

const ScreenMode* find_mode(std::int16_t number) {
  for (const auto& mode : screen_modes) {
    if (mode.number == number) return &mode;
  }
  return nullptr;
}

// Each byte of a plane row spread to eight pixel bytes, bit 7 (the leftmost pixel)
// into the lowest address, each pixel byte holding the bit as its value 1.
constexpr std::array<std::uint64_t, 256> spread_table = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint64_t pixels = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((byte >> (7 - i)) & 1U) {
        const unsigned lane = std::endian::native == std::endian::little ? i : 7 - i;
        pixels |= std::uint64_t{1} << (8 * lane);
      }
    }
    table[byte] = pixels;
  }
  return table;
}();

constexpr std::uint64_t low_nibbles = 0x0F0F'0F0F'0F0F'0F0FULL;

template <DrawAction action>
constexpr std::uint64_t combine(std::uint64_t screen, std::uint64_t record) {
  if constexpr (action == DrawAction::Or) return screen | record;
  if constexpr (action == DrawAction::And) return screen & record;
  if constexpr (action == DrawAction::ReplaceInverted) return ~record & low_nibbles;
  if constexpr (action == DrawAction::Replace) return record;
  if constexpr (action == DrawAction::Xor) return screen ^ record;
  return screen;
}

// The colour indices of eight pixels from the four plane bytes of their group.
inline std::uint64_t group_colours(const std::uint8_t* plane_row, std::size_t row_bytes,
                                   std::size_t group) {
  return spread_table[plane_row[group]] | (spread_table[plane_row[row_bytes + group]] << 1) |
         (spread_table[plane_row[2 * row_bytes + group]] << 2) |
         (spread_table[plane_row[3 * row_bytes + group]] << 3);
}

#if defined(__x86_64__) && defined(__GNUC__)
// All ones in the 32 pixels whose bit is set in the four plane bytes at from.
__attribute__((target("avx2"), always_inline)) inline __m256i plane_bits_avx2(
    const std::uint8_t* from, __m256i spread, __m256i bits) {
  std::int32_t four = 0;
  std::memcpy(&four, from, 4);
  const __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi32(four), spread);
  return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bits), bits);
}

// Replace, 32 pixels at a time with AVX2: each plane's four bytes are spread to one
// byte a pixel (bit 7 of a byte to its first pixel), compared with the lane's bit and
// merged as that plane's value. Returns the groups of eight it drew.
__attribute__((target("avx2"))) std::size_t replace_rows_avx2(const std::uint8_t* plane_row,
                                                              std::size_t row_bytes,
                                                              std::size_t whole_groups,
                                                              std::uint8_t* out) {
  // Byte j of the four goes to pixels 8j to 8j + 7; pixel i of a group tests bit 7 - i.
  const __m256i spread =
      _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303);
  const __m256i bits = _mm256_set1_epi64x(0x0102040810204080);
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i four = _mm256_set1_epi8(4);
  const __m256i eight = _mm256_set1_epi8(8);
  std::size_t group = 0;
  for (; group + 4 <= whole_groups; group += 4) {
    const __m256i low = _mm256_or_si256(
        _mm256_and_si256(plane_bits_avx2(plane_row + group, spread, bits), one),
        _mm256_and_si256(plane_bits_avx2(plane_row + row_bytes + group, spread, bits), two));
    const __m256i high = _mm256_or_si256(
        _mm256_and_si256(plane_bits_avx2(plane_row + 2 * row_bytes + group, spread, bits), four),
        _mm256_and_si256(plane_bits_avx2(plane_row + 3 * row_bytes + group, spread, bits), eight));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + group * 8), _mm256_or_si256(low, high));
  }
  return group;
}

#endif

bool vector_drawing = true;

[[maybe_unused]] bool use_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool available = __builtin_cpu_supports("avx2");
  return available && vector_drawing;
#else
  return false;
#endif
}

// Eight pixels at a time: the four plane bytes of a group make eight colour indices,
// which are combined with the screen's and written back; the last group of a width
// that is no multiple of eight only as far as the width reaches.
template <DrawAction action>
void draw_rows(const std::uint8_t* record, int width_px, int height_rows, Point corner,
               platform::Frame& pixels) {
  const std::size_t row_bytes = plane_row_bytes(width_px);
  const std::size_t whole_groups = static_cast<std::size_t>(width_px) / 8;
  const std::size_t tail_px = static_cast<std::size_t>(width_px) % 8;
  for (int j = 0; j < height_rows; ++j) {
    const std::uint8_t* plane_row = record + static_cast<std::size_t>(j) * planes * row_bytes;
    std::uint8_t* out = pixels.data() + (corner.y + j) * platform::graphics_width_px + corner.x;
    std::size_t group = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (action == DrawAction::Replace) {
      if (use_avx2()) group = replace_rows_avx2(plane_row, row_bytes, whole_groups, out);
    }
#endif
    for (; group < whole_groups; ++group) {
      std::uint64_t screen = 0;
      if constexpr (action != DrawAction::Replace && action != DrawAction::ReplaceInverted) {
        std::memcpy(&screen, out + group * 8, 8);
      }
      const std::uint64_t result =
          combine<action>(screen, group_colours(plane_row, row_bytes, group));
      std::memcpy(out + group * 8, &result, 8);
    }
    if (tail_px != 0) {
      std::uint8_t* target = out + whole_groups * 8;
      std::array<std::uint8_t, 8> lanes{};
      std::memcpy(lanes.data(), target, tail_px);
      std::uint64_t screen = 0;
      std::memcpy(&screen, lanes.data(), 8);
      const std::uint64_t result =
          combine<action>(screen, group_colours(plane_row, row_bytes, whole_groups));
      std::memcpy(lanes.data(), &result, 8);
      std::memcpy(target, lanes.data(), tail_px);
    }
  }
}

void draw(DrawAction action, const std::uint8_t* record, int width_px, int height_rows,
          Point corner, platform::Frame& pixels) {
  switch (action) {
    case DrawAction::Or:
      return draw_rows<DrawAction::Or>(record, width_px, height_rows, corner, pixels);
    case DrawAction::And:
      return draw_rows<DrawAction::And>(record, width_px, height_rows, corner, pixels);
    case DrawAction::ReplaceInverted:
      return draw_rows<DrawAction::ReplaceInverted>(record, width_px, height_rows, corner, pixels);
    case DrawAction::Replace:
      return draw_rows<DrawAction::Replace>(record, width_px, height_rows, corner, pixels);
    case DrawAction::Xor:
      return draw_rows<DrawAction::Xor>(record, width_px, height_rows, corner, pixels);
  }
}

void present() { platform::current().display.present_graphics(state.pixels, state.palette); }

}  // namespace

ScreenState& screen_state() { return state; }

void allow_vector_drawing(bool allowed) { vector_drawing = allowed; }

void reset_screen_state() {
  state = ScreenState{};
  state.palette = colour::standard_palette;
}

void set_screen_mode(std::int16_t number) {
  const ScreenMode* mode = find_mode(number);
  if (mode == nullptr) raise_error(Error::IllegalFunctionCall);
  if (mode == state.mode) return;
  auto& display = platform::current().display;
  if (mode->is_graphics && !display.can_show_graphics()) {
    raise_error(Error::IllegalFunctionCall, no_display_hint());
  }

  // The text screen takes the column count of the screen in force.
  const int columns = state.mode->is_graphics ? state.mode->text_columns : state.text_columns;
  state.mode = mode;
  state.drawing_colour = static_cast<std::uint8_t>(mode->default_colour);
  state.border = colour::border_black;
  state.palette = colour::standard_palette;
  if (mode->is_graphics) {
    state.text_columns = mode->text_columns;
    state.text_rows = mode->text_rows;
    console::hide_text_screen();
    display.show_graphics();
    state.pixels.fill(0);
    state.last_point = Point{160, 100};
    present();
  } else {
    state.text_columns = columns;
    state.text_rows = mode->text_rows;
    console::reset_text_screen(columns, mode->text_rows, state.palette);
  }
}

namespace {

// The line for a frame that cannot be drawn: about the picture file it came from.
std::string frame_hint(Error error) {
  const LastLoad& loaded = last_load();
  if (loaded.name.empty()) return services::general_hint(static_cast<std::uint16_t>(error));
  return does_not_fit_hint(
      loaded.name, picture_folder(), std::span(loaded.first_bytes).first(loaded.first_count));
}

}  // namespace

void set_graphics_point(std::int16_t x, std::int16_t y) { state.pending_point = Point{x, y}; }

void draw_image_record(const ImageStore& store, StoreElement start, DrawAction action) {
  if (!state.mode->is_graphics) raise_error(Error::IllegalFunctionCall);
  const Point corner = state.pending_point;
  state.last_point = corner;

  const std::size_t offset = start.byte_offset();
  if (offset + record_header_bytes > store.bytes.size()) raise_error(Error::IllegalFunctionCall);
  const RecordHeader header = read_record_header(store.span().subspan(offset));
  if (header.width_px == -32768) raise_error(Error::Overflow, frame_hint(Error::Overflow));

  const int w = header.width_px;
  const int h = header.height_rows;
  const bool on_screen = w >= 1 && h >= 1 && corner.x >= 0 && corner.y >= 0 &&
                         corner.x + w - 1 <= platform::graphics_width_px - 1 &&
                         corner.y + h - 1 <= platform::graphics_height_px - 1;
  if (!on_screen) raise_error(Error::IllegalFunctionCall, frame_hint(Error::IllegalFunctionCall));
  // A header that promises more plane rows than the store holds after start is refused
  // whole, like a rectangle off the screen: nothing outside the store is read.
  if (offset + record_bytes(w, h) > store.bytes.size()) {
    raise_error(Error::IllegalFunctionCall, frame_hint(Error::IllegalFunctionCall));
  }

  draw(action, store.bytes.data() + offset + record_header_bytes, w, h, corner, state.pixels);
  present();
}

}  // namespace tival::graphics
