#include "png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

namespace tival::png {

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

struct IndexedPngWriter::Stream {
  explicit Stream(PngPacking packing) {
    // The zlib format with its largest window and its default memory, as compress2 uses.
    constexpr int window_bits = 15;
    constexpr int memory_level = 8;
    if (deflateInit2(
            &z, packing.level, Z_DEFLATED, window_bits, memory_level, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();  // the only failure with valid settings
    }
  }
  ~Stream() { deflateEnd(&z); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  Stream(Stream&&) = delete;
  Stream& operator=(Stream&&) = delete;
  z_stream z{};
};

IndexedPngWriter::IndexedPngWriter(PngPacking packing) : packing_(packing) {}
IndexedPngWriter::~IndexedPngWriter() = default;
IndexedPngWriter::IndexedPngWriter(IndexedPngWriter&&) noexcept = default;
IndexedPngWriter& IndexedPngWriter::operator=(IndexedPngWriter&&) noexcept = default;

void IndexedPngWriter::deflate_rows() {
  if (!stream_) stream_ = std::make_unique<Stream>(packing_);
  z_stream& z = stream_->z;
  if (deflateReset(&z) != Z_OK) throw std::bad_alloc();
  // An image is at most 8192 x 8192 pixels: far below zlib's limits. The output buffer
  // only grows, so a later image of the same size writes into memory already in use.
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(rows_.size()));
  if (deflated_.size() < bound) deflated_.resize(bound);
  z.next_in = reinterpret_cast<Bytef*>(rows_.data());
  z.avail_in = static_cast<uInt>(rows_.size());
  z.next_out = reinterpret_cast<Bytef*>(deflated_.data());
  z.avail_out = static_cast<uInt>(deflated_.size());
  // With room for deflateBound's bytes one call finishes the stream.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();
}

std::string IndexedPngWriter::write(std::size_t width, std::size_t height,
                                    std::span<const std::uint8_t> pixels,
                                    std::span<const colour::Rgb> colours,
                                    std::span<const std::uint8_t> alpha) {
  const int bits = packing_.bits == 4 ? 4 : 8;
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
  rows_.clear();
  rows_.reserve((row_bytes + 1) * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* source = pixels.data() + y * width;  // no index: width may be 0
    const bool repeats =
        packing_.up_filter && y > 0 && std::equal(source, source + width, source - width);
    if (repeats) {
      // Filter 2, up: each byte less the one above, nothing but zeros.
      rows_ += '\2';
      rows_.append(row_bytes, '\0');
      continue;
    }
    rows_ += '\0';  // no filter
    if (bits == 8) {
      rows_.append(reinterpret_cast<const char*>(source), width);
      continue;
    }
    // Two pixels a byte, the first in the high half.
    const std::size_t at = rows_.size();
    rows_.resize(at + row_bytes);
    char* row = rows_.data() + at;
    const std::size_t pairs = width / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
      row[k] = static_cast<char>(((source[2 * k] & 0x0F) << 4) | (source[2 * k + 1] & 0x0F));
    }
    if (width % 2 != 0) row[pairs] = static_cast<char>((source[width - 1] & 0x0F) << 4);
  }
  deflate_rows();
  append_chunk(out, "IDAT", std::string_view(deflated_.data(), stream_->z.total_out));
  append_chunk(out, "IEND", {});
  // The buffers of a very large image are not kept: they would hold its memory for good.
  constexpr std::size_t kept_buffer_bytes = std::size_t{4} << 20;
  if (rows_.capacity() > kept_buffer_bytes) {
    rows_ = std::string();
    deflated_ = std::string();
  }
  return out;
}

std::string indexed_png(std::size_t width, std::size_t height, std::span<const std::uint8_t> pixels,
                        std::span<const colour::Rgb> colours, PngPacking packing,
                        std::span<const std::uint8_t> alpha) {
  return IndexedPngWriter(packing).write(width, height, pixels, colours, alpha);
}

}  // namespace tival::png
