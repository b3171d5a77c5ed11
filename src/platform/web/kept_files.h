// What the page hands out to keep: the picture files as one ZIP archive, and the show as
// one HTML file that plays from a disk, made byte for byte as tival-pic bundle makes it
// (the same zlib, at the same settings). Pure: bytes in, bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tival::platform::web {

struct ZipEntry {
  std::string_view name;  // ASCII, as the archive lists it
  std::span<const std::uint8_t> bytes;
};

// A local time as a ZIP archive records it (two-second steps, years from 1980 to 2107).
struct ArchiveTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The entries, stored as they are (picture files hardly compress), each with its CRC-32,
// the archive's directory after them; unpacked, every entry is a file of mode 0644. No
// archive when an entry or the whole would pass the format's 4 GB.
std::optional<std::vector<std::uint8_t>> zip_stored(std::span<const ZipEntry> entries,
                                                    ArchiveTime time);

// gzip at zlib's best compression, with no name and no time in its header.
std::vector<std::uint8_t> gzip_best(std::span<const std::uint8_t> bytes);

std::string base64(std::span<const std::uint8_t> bytes);

// The page's own files and the four picture files (none where a quarter has none).
struct ShowParts {
  std::string_view page;
  std::span<const std::uint8_t> script;
  std::span<const std::uint8_t> wasm;
  std::array<std::optional<std::span<const std::uint8_t>>, 4> pictures;
};

// The page with the parts, each gzip-compressed and in base64, in its bundle element, as
// tival-pic bundle writes it; none when the page has no such element.
std::optional<std::string> bundle_show(const ShowParts& parts);

}  // namespace tival::platform::web
