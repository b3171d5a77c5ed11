#include "support/png_pixels.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tival::testing {
namespace {

std::uint32_t word_at(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

int paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return left;
  return to_up <= to_up_left ? up : up_left;
}

// Undoes each row's filter in place; the filter bytes stay.
bool unfilter(std::string& rows, std::size_t row_bytes, std::size_t height) {
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t at = y * (row_bytes + 1);
    const int filter = static_cast<unsigned char>(rows[at]);
    for (std::size_t x = 0; x < row_bytes; ++x) {
      const auto byte = [&](std::size_t position) {
        return static_cast<int>(static_cast<unsigned char>(rows[position]));
      };
      // Indices take a byte at most: each filter works on the byte before.
      const int left = x > 0 ? byte(at + x) : 0;
      const int up = y > 0 ? byte(at - row_bytes - 1 + 1 + x) : 0;
      const int up_left = x > 0 && y > 0 ? byte(at - row_bytes - 1 + x) : 0;
      int predicted = 0;
      switch (filter) {
        case 0: break;
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = paeth(left, up, up_left); break;
        default: return false;
      }
      rows[at + 1 + x] = static_cast<char>((byte(at + 1 + x) + predicted) & 0xFF);
    }
  }
  return true;
}

}  // namespace

std::optional<PngImage> read_indexed_png(std::string_view png) {
  if (png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
  PngImage image;
  int bits = 0;
  std::string table;
  std::string compressed;
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    if (at + 12 > png.size()) return std::nullopt;
    const std::uint32_t length = word_at(png, at);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view data = png.substr(at + 8, length);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
    if (crc != word_at(png, at + 8 + length)) return std::nullopt;
    if (type == "IHDR") {
      if (length != 13) return std::nullopt;
      image.width = static_cast<int>(word_at(data, 0));
      image.height = static_cast<int>(word_at(data, 4));
      bits = static_cast<unsigned char>(data[8]);
      image.bits = bits;
      // Indices (colour type 3), the one compression and filter method, no interlace.
      if (data.substr(9, 4) != std::string_view("\x03\x00\x00\x00", 4)) return std::nullopt;
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return std::nullopt;
    } else if (type == "PLTE") {
      table = std::string(data);
    } else if (type == "IDAT") {
      compressed += data;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (image.width <= 0 || image.height <= 0 || table.empty() || table.size() % 3 != 0)
    return std::nullopt;
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const std::size_t row_bytes = (width * static_cast<std::size_t>(bits) + 7) / 8;
  uLongf size = (row_bytes + 1) * height;
  std::string rows(size + 1, '\0');  // a byte more, to tell a stream that is too long
  uLongf room = rows.size();
  if (uncompress(reinterpret_cast<Bytef*>(rows.data()),
                 &room,
                 reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      room != size) {
    return std::nullopt;
  }
  for (std::size_t y = 0; y < height; ++y) image.filtered |= rows[y * (row_bytes + 1)] != 0;
  if (!unfilter(rows, row_bytes, height)) return std::nullopt;
  const std::size_t colours = table.size() / 3;
  for (std::size_t k = 0; k < colours; ++k) {
    image.table.push_back({static_cast<std::uint8_t>(table[k * 3]),
                           static_cast<std::uint8_t>(table[k * 3 + 1]),
                           static_cast<std::uint8_t>(table[k * 3 + 2])});
  }
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t at = y * (row_bytes + 1) + 1;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t bit = x * static_cast<std::size_t>(bits);
      const auto byte = static_cast<unsigned>(static_cast<unsigned char>(rows[at + bit / 8]));
      const std::size_t index =
          (byte >> (8 - bits - bit % 8)) & ((1U << static_cast<unsigned>(bits)) - 1);
      if (index >= colours) return std::nullopt;
      image.indices.push_back(static_cast<std::uint8_t>(index));
      image.pixels.push_back(image.table[index]);
    }
  }
  return image;
}

}  // namespace tival::testing
