// The one PNG writer: indexed PNGs of palette indices, for the terminal's image protocols
// and the program's icon. Below everything but the colours; zlib compresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "colour/rgb.h"

namespace tival::png {

// How a PNG of indices is packed: bits a pixel (4 or 8), whether a row that repeats the
// one above is sent as its difference (all zeros) rather than itself, and the zlib level.
struct PngPacking {
  int bits = 8;
  bool up_filter = false;
  int level = 6;
};

// Writes indexed PNGs one after another, keeping zlib's state and the buffers of its
// input and output between them: a show that makes an image now and then touches no
// fresh memory for each one.
class IndexedPngWriter {
 public:
  explicit IndexedPngWriter(PngPacking packing);
  ~IndexedPngWriter();
  IndexedPngWriter(const IndexedPngWriter&) = delete;
  IndexedPngWriter& operator=(const IndexedPngWriter&) = delete;
  IndexedPngWriter(IndexedPngWriter&&) noexcept;
  IndexedPngWriter& operator=(IndexedPngWriter&&) noexcept;

  // A PNG of width x height indices (row by row, each an entry of colours, below 16 with
  // 4 bits a pixel) with colours as its colour table. alpha, when given, is the opacity
  // of the table's first entries (a tRNS chunk).
  std::string write(std::size_t width, std::size_t height, std::span<const std::uint8_t> pixels,
                    std::span<const colour::Rgb> colours, std::span<const std::uint8_t> alpha = {});

 private:
  struct Stream;
  void deflate_rows();

  PngPacking packing_;
  std::unique_ptr<Stream> stream_;  // made at the first write
  std::string rows_;                // the filtered rows, zlib's input
  std::string deflated_;            // zlib's output
};

// One PNG, as IndexedPngWriter writes it.
std::string indexed_png(std::size_t width, std::size_t height, std::span<const std::uint8_t> pixels,
                        std::span<const colour::Rgb> colours, PngPacking packing,
                        std::span<const std::uint8_t> alpha = {});

}  // namespace tival::png
