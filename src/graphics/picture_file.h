// The picture file's codec: planar ImageRecords in a memory-image file, encoded and
// decoded, and nothing else. Used by the picture library and the tools that make picture
// files; the show itself only loads and draws them (what the show would make of a file is
// graphics/picture_check.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/geometry.h"

namespace tival::graphics {

inline constexpr int frame_width_px = platform::quarter_width_px;
inline constexpr int frame_height_rows = platform::quarter_height_px;
inline constexpr std::uint8_t memory_image_id = 0xFD;
inline constexpr std::size_t picture_file_bytes = 16'015;

// A picture as colour indices 0 to 15, row by row.
struct IndexedImage {
  int width_px = 0;
  int height_rows = 0;
  std::vector<std::uint8_t> pixels;
  [[nodiscard]] std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * width_px + x)];
  }
};

// The planar record of the image: header words, then per row the four plane rows.
std::vector<std::uint8_t> encode_image_record(const IndexedImage& image);
// The image of a record, or nullopt when the bytes are too few for what the header
// promises or the size is not positive.
std::optional<IndexedImage> decode_image_record(std::span<const std::uint8_t> record);

// A memory-image file: the identification byte, stored segment and offset 0, the
// length and the payload.
std::vector<std::uint8_t> encode_memory_image(std::span<const std::uint8_t> payload);
// The picture file of a base and an alternate frame.
std::vector<std::uint8_t> encode_picture_file(const IndexedImage& base,
                                              const IndexedImage& alternate);

}  // namespace tival::graphics
