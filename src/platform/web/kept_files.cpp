#include "platform/web/kept_files.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tival::platform::web {
namespace {

constexpr std::string_view bundle_marker = R"(<script type="application/json" id="tival-bundle">)";

// Little-endian fields, as ZIP writes every number.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
  out.push_back(static_cast<std::uint8_t>((value >> 8U) & 0xFFU));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFFU);
  put16(out, value >> 16U);
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
  out.insert(out.end(), name.begin(), name.end());
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < bytes.size();) {
    const auto step = static_cast<uInt>(
        std::min<std::size_t>(bytes.size() - at, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, bytes.data() + at, step);
    at += step;
  }
  return static_cast<std::uint32_t>(crc);
}

// MS-DOS time and date: what the archive's entries carry.
std::uint32_t dos_time(const ArchiveTime& t) {
  return static_cast<std::uint32_t>((std::clamp(t.hour, 0, 23) << 11) |
                                    (std::clamp(t.minute, 0, 59) << 5) |
                                    (std::clamp(t.second, 0, 59) / 2));
}

std::uint32_t dos_date(const ArchiveTime& t) {
  return static_cast<std::uint32_t>(((std::clamp(t.year, 1980, 2107) - 1980) << 9) |
                                    (std::clamp(t.month, 1, 12) << 5) | std::clamp(t.day, 1, 31));
}

constexpr std::uint32_t local_signature = 0x04034B50;
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::uint32_t version_needed = 10;                 // 1.0: stored entries
constexpr std::uint32_t version_made_by = (3U << 8U) | 20U;  // Unix, 2.0
constexpr std::uint32_t regular_file_0644 = 0100644U << 16U;
constexpr std::size_t zip_max = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::optional<std::vector<std::uint8_t>> zip_stored(std::span<const ZipEntry> entries,
                                                    ArchiveTime time) {
  std::size_t total = 0;
  for (const ZipEntry& entry : entries) {
    if (entry.name.size() > 0xFFFF || entry.bytes.size() > zip_max) return std::nullopt;
    total += 2 * (46 + entry.name.size()) + entry.bytes.size();
    if (total > zip_max) return std::nullopt;
  }
  if (entries.size() > 0xFFFF) return std::nullopt;
  const std::uint32_t when = dos_time(time);
  const std::uint32_t date = dos_date(time);
  std::vector<std::uint8_t> out;
  out.reserve(total + 22);
  std::vector<std::uint8_t> directory;
  for (const ZipEntry& entry : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32_of(entry.bytes);
    const auto size = static_cast<std::uint32_t>(entry.bytes.size());
    const auto name_bytes = static_cast<std::uint32_t>(entry.name.size());
    put32(out, local_signature);
    put16(out, version_needed);
    put16(out, 0);  // flags
    put16(out, 0);  // stored
    put16(out, when);
    put16(out, date);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, name_bytes);
    put16(out, 0);  // no extra field
    put_name(out, entry.name);
    put_bytes(out, entry.bytes);

    put32(directory, central_signature);
    put16(directory, version_made_by);
    put16(directory, version_needed);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, when);
    put16(directory, date);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, name_bytes);
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, regular_file_0644);
    put32(directory, offset);
    put_name(directory, entry.name);
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  put_bytes(out, directory);
  put32(out, end_signature);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);  // no comment
  return out;
}

std::vector<std::uint8_t> gzip_best(std::span<const std::uint8_t> bytes) {
  // The settings of tival-pic bundle: best compression, a gzip wrapper, memory level 9.
  constexpr int gzip_window_bits = 15 + 16;
  constexpr int memory_level = 9;
  z_stream stream{};
  if (deflateInit2(&stream,
                   Z_BEST_COMPRESSION,
                   Z_DEFLATED,
                   gzip_window_bits,
                   memory_level,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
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
  if (result != Z_STREAM_END) return {};
  return out;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16U;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8U;
    if (left > 2) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= left ? digits[(group >> (18 - 6 * k)) & 0x3FU] : '=';
    }
  }
  return out;
}

std::optional<std::string> bundle_show(const ShowParts& parts) {
  const std::size_t at = parts.page.find(bundle_marker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto packed = [](std::span<const std::uint8_t> bytes) {
    return '"' + base64(gzip_best(bytes)) + '"';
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

}  // namespace tival::platform::web
