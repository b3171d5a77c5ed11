#include "png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace tival::png {

std::string deflated(std::string_view bytes, int level) {
  // An image is at most 8192 x 8192 pixels of three bytes: far below zlib's limits.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()),
                &size,
                reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()),
                level) != Z_OK) {
    throw std::bad_alloc();  // the only failure with a bound-sized buffer
  }
  out.resize(size);
  return out;
}

namespace {

void append_word(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_word(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t body = out.size();
  out += type;
  out += data;
  append_word(out,
              static_cast<std::uint32_t>(crc32(0,
                                               reinterpret_cast<const Bytef*>(out.data() + body),
                                               static_cast<uInt>(out.size() - body))));
}

}  // namespace

std::string indexed_png(std::size_t width, std::size_t height, std::span<const std::uint8_t> pixels,
                        std::span<const colour::Rgb> colours, PngPacking packing,
                        std::span<const std::uint8_t> alpha) {
  const int bits = packing.bits == 4 ? 4 : 8;
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  append_word(header, static_cast<std::uint32_t>(width));
  append_word(header, static_cast<std::uint32_t>(height));
  // Indices into the colour table, no interlace.
  header += static_cast<char>(bits);
  header += std::string("\x03\x00\x00\x00", 4);
  append_chunk(out, "IHDR", header);
  std::string table;
  for (const colour::Rgb colour : colours) {
    table += static_cast<char>(colour.red);
    table += static_cast<char>(colour.green);
    table += static_cast<char>(colour.blue);
  }
  append_chunk(out, "PLTE", table);
  if (!alpha.empty()) {
    append_chunk(
        out, "tRNS", std::string_view(reinterpret_cast<const char*>(alpha.data()), alpha.size()));
  }
  const std::size_t row_bytes = bits == 4 ? (width + 1) / 2 : width;
  std::string rows;
  rows.reserve((row_bytes + 1) * height);
  std::string row(row_bytes, '\0');
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* source = pixels.data() + y * width;  // no index: width may be 0
    const bool repeats =
        packing.up_filter && y > 0 && std::equal(source, source + width, source - width);
    if (repeats) {
      // Filter 2, up: each byte less the one above, nothing but zeros.
      rows += '\2';
      rows.append(row_bytes, '\0');
      continue;
    }
    rows += '\0';  // no filter
    if (bits == 8) {
      rows.append(reinterpret_cast<const char*>(source), width);
      continue;
    }
    // Two pixels a byte, the first in the high half.
    const std::size_t pairs = width / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
      row[k] = static_cast<char>(((source[2 * k] & 0x0F) << 4) | (source[2 * k + 1] & 0x0F));
    }
    if (width % 2 != 0) row[pairs] = static_cast<char>((source[width - 1] & 0x0F) << 4);
    rows += row;
  }
  append_chunk(out, "IDAT", deflated(rows, packing.level));
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace tival::png
