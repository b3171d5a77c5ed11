// The planar ImageRecord: width and height words, then per row four plane rows of
// ceil(width / 8) bytes, plane 0 (value 1) first, the leftmost pixel in the top bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tival::graphics {

inline constexpr std::size_t record_header_bytes = 4;
inline constexpr int planes = 4;

struct RecordHeader {
  std::int16_t width_px = 0;
  std::int16_t height_rows = 0;
};

// Reads the header at the start of bytes, which must hold at least 4 bytes.
constexpr RecordHeader read_record_header(std::span<const std::uint8_t> bytes) {
  const auto word = [&](std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
  };
  return RecordHeader{word(0), word(2)};
}

// Bytes in one plane row.
constexpr std::size_t plane_row_bytes(int width_px) {
  return static_cast<std::size_t>((width_px + 7) / 8);
}

// Bytes of the whole record for a positive width and height.
constexpr std::size_t record_bytes(int width_px, int height_rows) {
  return record_header_bytes + static_cast<std::size_t>(planes) *
                                   static_cast<std::size_t>(height_rows) *
                                   plane_row_bytes(width_px);
}

}  // namespace tival::graphics
