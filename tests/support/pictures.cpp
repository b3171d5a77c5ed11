#include "support/pictures.h"

namespace tival::testing {

Picture pattern(int width_px, int height_rows, int seed) {
  Picture picture{width_px, height_rows, {}};
  for (int y = 0; y < height_rows; ++y) {
    for (int x = 0; x < width_px; ++x) {
      picture.pixels.push_back(
          static_cast<std::uint8_t>((x * 5 + y * 3 + seed * 7 + (x / 3) * y) % 16));
    }
  }
  return picture;
}

Picture filled(int width_px, int height_rows, std::uint8_t colour) {
  return Picture{
      width_px,
      height_rows,
      std::vector<std::uint8_t>(static_cast<std::size_t>(width_px * height_rows), colour)};
}

std::vector<std::uint8_t> raw_record(std::int16_t width, std::int16_t height,
                                     const std::vector<std::uint8_t>& body) {
  const auto w = static_cast<std::uint16_t>(width);
  const auto h = static_cast<std::uint16_t>(height);
  std::vector<std::uint8_t> record{static_cast<std::uint8_t>(w & 0xFF),
                                   static_cast<std::uint8_t>(w >> 8),
                                   static_cast<std::uint8_t>(h & 0xFF),
                                   static_cast<std::uint8_t>(h >> 8)};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

std::vector<std::uint8_t> encode_record(const Picture& picture) {
  const int row_bytes = (picture.width_px + 7) / 8;
  std::vector<std::uint8_t> body;
  for (int y = 0; y < picture.height_rows; ++y) {
    for (int plane = 0; plane < 4; ++plane) {
      for (int byte = 0; byte < row_bytes; ++byte) {
        std::uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int x = byte * 8 + bit;
          // Bits past the width are set, so a drawing that used them would show it.
          const bool on = x < picture.width_px ? ((picture.at(x, y) >> plane) & 1) != 0 : true;
          if (on) bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
        }
        body.push_back(bits);
      }
    }
  }
  return raw_record(static_cast<std::int16_t>(picture.width_px),
                    static_cast<std::int16_t>(picture.height_rows),
                    body);
}

std::vector<std::uint8_t> memory_image(const std::vector<std::uint8_t>& payload, std::uint8_t id,
                                       std::uint16_t segment, std::uint16_t offset) {
  const auto length = static_cast<std::uint16_t>(payload.size());
  std::vector<std::uint8_t> file{id,
                                 static_cast<std::uint8_t>(segment & 0xFF),
                                 static_cast<std::uint8_t>(segment >> 8),
                                 static_cast<std::uint8_t>(offset & 0xFF),
                                 static_cast<std::uint8_t>(offset >> 8),
                                 static_cast<std::uint8_t>(length & 0xFF),
                                 static_cast<std::uint8_t>(length >> 8)};
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

std::vector<std::uint8_t> picture_file(const Picture& base, const Picture& alternate) {
  std::vector<std::uint8_t> payload = encode_record(base);
  const std::vector<std::uint8_t> second = encode_record(alternate);
  payload.insert(payload.end(), second.begin(), second.end());
  return memory_image(payload);
}

std::vector<std::uint8_t> picture_file(int seed) {
  return picture_file(pattern(160, 100, seed), pattern(160, 100, seed + 100));
}

}  // namespace tival::testing
