// Encoding and decoding picture files: planar ImageRecords in a memory-image file. Used
// by the tools that make picture files; the show itself only loads and draws them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tival::graphics {

inline constexpr int frame_width_px = 160;
inline constexpr int frame_height_rows = 100;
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

// What a picture file holds, as the show would read it, with every fault in plain words.
struct PictureFileReport {
  std::optional<IndexedImage> base;
  std::optional<IndexedImage> alternate;
  std::vector<std::string> faults;  // empty: the show would show it
  std::vector<std::string> notes;   // harmless oddities
};

// Judges the bytes of a picture file for the quarter with corner (x, y) as the show's
// load and drawing would: a fault is what the show would stop with (its message and
// why), a note what it plays all the same. `store`, when it has the picture store's
// size, is the store before the load and is left as the load leaves it; frames the
// file does not give are then judged from it, else only noted.
PictureFileReport check_picture_file(std::span<const std::uint8_t> file, int x = 160, int y = 100,
                                     std::span<std::uint8_t> store = {});

}  // namespace tival::graphics
