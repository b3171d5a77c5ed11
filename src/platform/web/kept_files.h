// What the page hands out to keep: the picture files as one ZIP archive (the show saved
// as one HTML file is the saved-show writer's, shared with tival-pic bundle). Pure: bytes
// in, bytes out.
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

}  // namespace tival::platform::web
