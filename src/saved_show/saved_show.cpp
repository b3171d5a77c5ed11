#include "saved_show/saved_show.h"

#include <zlib.h>

#include <algorithm>

namespace tival::saved_show {

std::optional<std::vector<std::uint8_t>> gzip_best(std::span<const std::uint8_t> bytes) {
  // A gzip wrapper (window bits 15 + 16), memory level 9.
  constexpr int gzip_window_bits = 15 + 16;
  constexpr int memory_level = 9;
  z_stream stream{};
  if (deflateInit2(&stream,
                   Z_BEST_COMPRESSION,
                   Z_DEFLATED,
                   gzip_window_bits,
                   memory_level,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  // zlib's interface takes a non-const pointer but never writes through next_in.
  stream.next_in =
      const_cast<Bytef*>(bytes.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::string> bundle_show(const ShowParts& parts) {
  const std::size_t at = parts.page.find(bundle_marker);
  if (at == std::string_view::npos) return std::nullopt;
  bool compressed = true;
  const auto packed = [&compressed](std::span<const std::uint8_t> bytes) {
    const auto gzipped = gzip_best(bytes);
    if (!gzipped) compressed = false;
    return '"' + (gzipped ? base64(*gzipped) : std::string()) + '"';
  };
  const std::span page(reinterpret_cast<const std::uint8_t*>(parts.page.data()),  // NOLINT
                       parts.page.size());
  std::string json = "{\"page\":" + packed(page) + ",\"script\":" + packed(parts.script) +
                     ",\"wasm\":" + packed(parts.wasm) + ",\"pictures\":[";
  for (std::size_t k = 0; k < parts.pictures.size(); ++k) {
    if (k > 0) json += ',';
    json += parts.pictures[k] ? packed(*parts.pictures[k]) : "null";
  }
  json += "]}";
  if (!compressed) return std::nullopt;
  // The data on a line of its own after the element's start, the rest of the page after
  // it from its first character that is not blank.
  const std::size_t split = at + bundle_marker.size();
  std::string_view rest = parts.page.substr(split);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t\r\n"), rest.size()));
  std::string out(parts.page.substr(0, split));
  out += "\n" + json + "\n";
  out += rest;
  return out;
}

}  // namespace tival::saved_show
