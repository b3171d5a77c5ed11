// The ImageStore: where every picture file is loaded and every frame is drawn from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tival::graphics {

inline constexpr std::size_t store_rows = 4002;  // 16-bit words per column
inline constexpr std::size_t store_columns = 2;
inline constexpr std::size_t store_bytes = store_rows * store_columns * 2;  // 16,008
inline constexpr std::size_t frame_record_bytes = store_rows * 2;           // 8,004

// An element (i, j) of the 4002 x 2 table of 16-bit words, stored column by column:
// (1, 1) is the base frame's record, (1, 2) the alternate frame's.
struct StoreElement {
  std::size_t row = 1;
  std::size_t column = 1;
  [[nodiscard]] constexpr std::size_t byte_offset() const {
    return 2 * ((row - 1) + store_rows * (column - 1));
  }
};

inline constexpr StoreElement base_frame{1, 1};
inline constexpr StoreElement alternate_frame{1, 2};

struct ImageStore {
  std::array<std::uint8_t, store_bytes> bytes{};
  [[nodiscard]] std::span<std::uint8_t> span() { return bytes; }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return bytes; }
};

// The one store of the run, zero bytes at start.
ImageStore& image_store();
void reset_image_store();

}  // namespace tival::graphics
