#include "platform/web/kept_files.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tival::platform::web {
namespace {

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

}  // namespace tival::platform::web
