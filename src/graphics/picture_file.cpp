#include "graphics/picture_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "graphics/image_record.h"

namespace tival::graphics {
namespace {

void put_word(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// For each byte of a plane row, its eight pixels as eight bytes of 0 or 1, leftmost
// pixel (the top bit) first in memory.
constexpr std::array<std::uint64_t, 256> spread_bits = [] {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    std::uint64_t pixels = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) {
      // Byte k of the word in memory holds pixel k, whatever the byte order.
      const std::size_t shift =
          std::endian::native == std::endian::little ? 8 * bit : 8 * (7 - bit);
      pixels |= static_cast<std::uint64_t>((byte >> (7 - bit)) & 1U) << shift;
    }
    table[byte] = pixels;
  }
  return table;
}();

}  // namespace

std::vector<std::uint8_t> encode_image_record(const IndexedImage& image) {
  const std::size_t row_bytes = plane_row_bytes(image.width_px);
  std::vector<std::uint8_t> record;
  record.reserve(record_bytes(image.width_px, image.height_rows));
  put_word(record, static_cast<std::uint16_t>(image.width_px));
  put_word(record, static_cast<std::uint16_t>(image.height_rows));
  for (int y = 0; y < image.height_rows; ++y) {
    for (int plane = 0; plane < planes; ++plane) {
      for (std::size_t byte = 0; byte < row_bytes; ++byte) {
        std::uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int x = static_cast<int>(byte) * 8 + bit;
          if (x < image.width_px && ((image.at(x, y) >> plane) & 1) != 0) {
            bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
          }
        }
        record.push_back(bits);
      }
    }
  }
  return record;
}

std::optional<IndexedImage> decode_image_record(std::span<const std::uint8_t> record) {
  if (record.size() < record_header_bytes) return std::nullopt;
  const RecordHeader header = read_record_header(record);
  if (header.width_px < 1 || header.height_rows < 1) return std::nullopt;
  const int w = header.width_px;
  const int h = header.height_rows;
  if (record.size() < record_bytes(w, h)) return std::nullopt;
  const std::size_t row_bytes = plane_row_bytes(w);
  IndexedImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h))};
  for (int y = 0; y < h; ++y) {
    for (int plane = 0; plane < planes; ++plane) {
      const std::size_t start =
          record_header_bytes + (static_cast<std::size_t>(y) * planes + plane) * row_bytes;
      const std::uint8_t* bits = record.data() + start;
      std::uint8_t* row =
          image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      // Eight pixels a byte through a table: check reads every frame of four files.
      const int whole = w / 8;
      for (int byte = 0; byte < whole; ++byte) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, row + byte * 8, sizeof eight);
        eight |= spread_bits[bits[byte]] << plane;
        std::memcpy(row + byte * 8, &eight, sizeof eight);
      }
      for (int x = whole * 8; x < w; ++x) {
        row[x] =
            static_cast<std::uint8_t>(row[x] | (((bits[x >> 3] >> (7 - (x & 7))) & 1) << plane));
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> encode_memory_image(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> file{memory_image_id};
  put_word(file, 0);
  put_word(file, 0);
  put_word(file, static_cast<std::uint16_t>(payload.size()));
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

std::vector<std::uint8_t> encode_picture_file(const IndexedImage& base,
                                              const IndexedImage& alternate) {
  std::vector<std::uint8_t> payload = encode_image_record(base);
  const std::vector<std::uint8_t> second = encode_image_record(alternate);
  payload.insert(payload.end(), second.begin(), second.end());
  return encode_memory_image(payload);
}

}  // namespace tival::graphics
