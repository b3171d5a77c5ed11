// Builds picture data for tests from pixel arrays, with an encoder of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace tival::testing {

struct Picture {
  int width_px = 0;
  int height_rows = 0;
  std::vector<std::uint8_t> pixels;  // colour indices, row by row
  [[nodiscard]] std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * width_px + x)];
  }
};

// Every pixel a different mix of the four planes, seeded so pictures differ.
Picture pattern(int width_px, int height_rows, int seed);
Picture filled(int width_px, int height_rows, std::uint8_t colour);

// The planar record of the picture, header words first.
std::vector<std::uint8_t> encode_record(const Picture& picture);
// A record with any header words and the given body.
std::vector<std::uint8_t> raw_record(std::int16_t width, std::int16_t height,
                                     const std::vector<std::uint8_t>& body);
// A memory-image file: 0xFD (or id), stored segment and offset, length, payload.
std::vector<std::uint8_t> memory_image(const std::vector<std::uint8_t>& payload,
                                       std::uint8_t id = 0xFD, std::uint16_t segment = 0,
                                       std::uint16_t offset = 0);
// A picture file of two 160 x 100 frames.
std::vector<std::uint8_t> picture_file(const Picture& base, const Picture& alternate);
// The picture file with base and alternate patterns made from seed.
std::vector<std::uint8_t> picture_file(int seed);

}  // namespace tival::testing
