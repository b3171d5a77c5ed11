// Any record drawn at any point with any action: the vector drawing, the portable one
// and a pixel-by-pixel reference written straight from the record's layout give the
// same screen, or all refuse it and leave the screen as it was.
//
// Input: the corner (two signed words), the action (a byte, mod 5), the frame it starts
// at (a byte: base or alternate), then the store's bytes; the screen starts with a
// pattern of its own, so every action shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_bytes.h"
#include "graphics/image_store.h"
#include "graphics/screen.h"
#include "support/fake_platform.h"

namespace {

using tival::graphics::DrawAction;
using tival::graphics::ImageStore;
using tival::graphics::StoreElement;
using tival::platform::Frame;

struct Drawn {
  std::uint16_t error_key = 0;
  Frame pixels{};
};

Frame start_screen() {
  Frame screen{};
  for (std::size_t i = 0; i < screen.size(); ++i) {
    screen[i] = static_cast<std::uint8_t>((i * 7 + i / 320 * 3) % 16);
  }
  return screen;
}

Drawn draw_with(tival::testing::FakePlatform& fake, const ImageStore& store, std::int16_t x,
                std::int16_t y, StoreElement start, DrawAction action, bool vector_drawing) {
  fake.reset();
  fake.install();
  tival::graphics::allow_vector_drawing(vector_drawing);
  Drawn drawn;
  drawn.error_key = tival::testing::raised_error([&] {
    tival::graphics::set_screen_mode(tival::graphics::graphics_mode);
    tival::graphics::screen_state().pixels = start_screen();
    tival::graphics::set_graphics_point(x, y);
    tival::graphics::draw_image_record(store, start, action);
  });
  drawn.pixels = tival::graphics::screen_state().pixels;
  return drawn;
}

int combine(DrawAction action, int screen_bit, int record_bit) {
  switch (action) {
    case DrawAction::Or: return screen_bit | record_bit;
    case DrawAction::And: return screen_bit & record_bit;
    case DrawAction::ReplaceInverted: return record_bit ^ 1;
    case DrawAction::Replace: return record_bit;
    case DrawAction::Xor: return screen_bit ^ record_bit;
  }
  return screen_bit;
}

// The record bit by bit: row j, plane k, pixel i is bit 7 - i mod 8 of byte
// 4 + 4 B j + B k + i / 8, where B is the width in bytes. Drawn only when the whole
// rectangle is on the screen and the whole record in the store.
Frame reference(const ImageStore& store, int x, int y, std::size_t offset, DrawAction action) {
  Frame screen = start_screen();
  const std::uint8_t* record = store.bytes.data() + offset;
  const auto w = static_cast<std::int16_t>(record[0] | (record[1] << 8));
  const auto h = static_cast<std::int16_t>(record[2] | (record[3] << 8));
  if (w < 1 || h < 1 || x < 0 || y < 0 || x + w - 1 > 319 || y + h - 1 > 199) return screen;
  const std::size_t row_bytes = (static_cast<std::size_t>(w) + 7) / 8;
  if (offset + 4 + 4 * row_bytes * static_cast<std::size_t>(h) > store.bytes.size()) return screen;
  for (int j = 0; j < h; ++j) {
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < w; ++i) {
        const std::size_t at = 4 + (4 * static_cast<std::size_t>(j) + k) * row_bytes + i / 8;
        const int record_bit = (record[at] >> (7 - i % 8)) & 1;
        std::uint8_t& pixel = screen[static_cast<std::size_t>((y + j) * 320 + x + i)];
        const int screen_bit = (pixel >> k) & 1;
        const int bit = combine(action, screen_bit, record_bit);
        pixel = static_cast<std::uint8_t>((pixel & ~(1 << k)) | (bit << k));
      }
    }
  }
  return screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tival::fuzz::FuzzBytes bytes(data, size);
  const auto x = static_cast<std::int16_t>(bytes.word());
  const auto y = static_cast<std::int16_t>(bytes.word());
  const auto action = static_cast<DrawAction>(bytes.byte() % 5);
  const StoreElement start =
      (bytes.byte() & 1) != 0 ? tival::graphics::alternate_frame : tival::graphics::base_frame;
  static ImageStore store;
  store.bytes.fill(0);
  const auto rest = bytes.rest();
  std::copy_n(rest.begin(), std::min(rest.size(), store.bytes.size()), store.bytes.begin());

  static tival::testing::FakePlatform fake;
  const Drawn vector = draw_with(fake, store, x, y, start, action, true);
  const Drawn portable = draw_with(fake, store, x, y, start, action, false);
  tival::graphics::allow_vector_drawing(true);
  if (vector.error_key != portable.error_key || vector.pixels != portable.pixels) std::abort();
  if (vector.pixels != reference(store, x, y, start.byte_offset(), action)) std::abort();
  return 0;
}
