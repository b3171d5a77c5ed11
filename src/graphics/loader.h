// The loader of memory-image files: a 7-byte header (identification byte, stored
// segment, stored offset, payload length, all little-endian) and the payload.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"
#include "services/errors.h"
#include "services/strings.h"

namespace tival::graphics {

inline constexpr std::size_t memory_image_header_bytes = 7;

// Makes block the current data area, into which loads write.
void set_data_area(std::span<std::uint8_t> block);
// Makes the default data area current again: the system's static data, the ImageStore.
void reset_data_area();
// The current data area.
std::span<std::uint8_t> data_area();

// Copies the payload of the named file into the current data area from offset on (with
// offset_given; otherwise from the offset stored in the file). A payload longer than the
// room left in the area is cut to fit: the rest is treated like bytes after the
// payload. Every failure raises its run-time error; a short payload leaves the bytes
// that arrived. Makes exactly one read request for the header and one for the payload.
void load_memory_image(services::String name, std::uint16_t offset, bool offset_given);

// The picture file loaded last, whose frames the store holds: its name and first bytes,
// for saying plainly what it is when a frame of it cannot be drawn.
struct LastLoad {
  std::string name;
  std::array<std::uint8_t, 16> first_bytes{};
  std::size_t first_count = 0;
};
const LastLoad& last_load();
void reset_last_load();

// The run-time error for a failure of the file system.
services::Error error_for(platform::FileError cause);
// Whether the cause is a failure of the device itself, raised without closing the file.
bool is_device_failure(platform::FileError cause);

}  // namespace tival::graphics
