#include "png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace tival::png {

std::string deflated(std::string_view bytes, int level, bool runs_only) {
  // An image is at most 8192 x 8192 pixels of three bytes: far below zlib's limits.
  z_stream stream{};
  // The window and memory of zlib's defaults, as compress2 uses them.
  constexpr int window_bits = 15;
  constexpr int memory_level = 8;
  if (deflateInit2(&stream,
                   level,
                   Z_DEFLATED,
                   window_bits,
                   memory_level,
                   runs_only ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();  // the only failure with valid settings
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  // zlib takes its input through a pointer to non-const; it never writes there.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::bad_alloc();  // a bound-sized buffer always fits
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
  append_chunk(out, "IDAT", deflated(rows, packing.level, packing.runs_only));
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace tival::png
