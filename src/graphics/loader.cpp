#include "graphics/loader.h"

#include <algorithm>
#include <array>
#include <string>

#include "graphics/file_name.h"
#include "graphics/image_store.h"
#include "graphics/load_hint.h"
#include "services/termination.h"

namespace tival::graphics {
namespace {

using platform::FileError;
using services::Error;
using services::raise_error;

std::span<std::uint8_t> current_area{};
bool area_set = false;
LastLoad loaded_last{};

// Enough of a file's first bytes to tell an image format by.
constexpr std::size_t first_bytes_kept = 16;

// One load's file and what its reads brought, for saying what the file really is.
struct Reading {
  platform::File& file;
  std::string_view name;
  std::array<std::uint8_t, first_bytes_kept> first{};
  std::size_t got = 0;
};

[[noreturn]] void fail_open(FileError cause, std::string_view name) {
  raise_error(error_for(cause), open_failure_hint(cause, name, picture_folder()));
}

// A read that failed or came up short: the file is closed first unless the device
// itself failed, whose error the termination's closing of files follows.
[[noreturn]] void fail_read(Reading& reading, std::optional<FileError> cause) {
  if (cause && is_device_failure(*cause)) {
    raise_error(error_for(*cause), device_failure_hint(reading.name, picture_folder()));
  }
  services::open_files().close(reading.file);
  if (cause) raise_error(Error::BadFileMode, device_failure_hint(reading.name, picture_folder()));
  const std::size_t kept = std::min(reading.got, first_bytes_kept);
  raise_error(
      Error::BadFileMode,
      not_a_picture_file_hint(
          reading.name, picture_folder(), std::span(reading.first).first(kept), reading.got));
}

std::size_t read_once(Reading& reading, std::span<std::uint8_t> into) {
  auto result = reading.file.read(into);
  if (const auto* cause = std::get_if<FileError>(&result)) fail_read(reading, *cause);
  const std::size_t count = std::min(std::get<std::size_t>(result), into.size());
  for (std::size_t i = 0; i < count && reading.got + i < first_bytes_kept; ++i) {
    reading.first[reading.got + i] = into[i];
  }
  reading.got += count;
  if (count < into.size()) fail_read(reading, std::nullopt);
  return count;
}

}  // namespace

Error error_for(FileError cause) {
  switch (cause) {
    case FileError::FileNotFound: return Error::FileNotFound;
    case FileError::PathNotFound: return Error::PathNotFound;
    case FileError::AccessRefused:
    case FileError::IsAFolder: return Error::PathFileAccessError;
    case FileError::SharingViolation: return Error::PermissionDenied;
    case FileError::NoFreeHandle: return Error::FileNotFound;
    case FileError::OutOfMemory: return Error::OutOfMemory;
    case FileError::ReadFailed: return Error::BadFileMode;
    case FileError::DriveNotReady: return Error::DiskNotReady;
    case FileError::UnreadableMedium: return Error::DiskMediaError;
    case FileError::NoSuchDrive: return Error::DeviceUnavailable;
    case FileError::DeviceFailure: return Error::DeviceIoError;
  }
  return Error::FileNotFound;
}

bool is_device_failure(FileError cause) {
  switch (cause) {
    case FileError::DriveNotReady:
    case FileError::UnreadableMedium:
    case FileError::NoSuchDrive:
    case FileError::DeviceFailure:
    case FileError::OutOfMemory: return true;
    default: return false;
  }
}

const LastLoad& last_load() { return loaded_last; }
void reset_last_load() { loaded_last = LastLoad{}; }

void set_data_area(std::span<std::uint8_t> block) {
  current_area = block;
  area_set = true;
}

void reset_data_area() { area_set = false; }

std::span<std::uint8_t> data_area() { return area_set ? current_area : image_store().span(); }

void load_memory_image(services::String name, std::uint16_t offset, bool offset_given) {
  const auto checked = resolve_file_name(name.bytes());
  name.release();
  if (const auto* error = std::get_if<Error>(&checked)) raise_error(*error);
  const auto& resolved = std::get<ResolvedName>(checked);
  if (resolved.drive != current_drive) raise_error(Error::DeviceUnavailable);

  auto opened = platform::current().files.open_read(resolved.lookup_path);
  if (auto* cause = std::get_if<FileError>(&opened)) fail_open(*cause, resolved.lookup_path);
  platform::File& file =
      services::open_files().add(std::move(std::get<std::unique_ptr<platform::File>>(opened)));
  Reading reading{file, resolved.lookup_path};

  std::array<std::uint8_t, memory_image_header_bytes> header{};
  read_once(reading, header);
  const auto length = static_cast<std::size_t>(header[5] | (header[6] << 8));
  const std::size_t start =
      offset_given ? offset : static_cast<std::size_t>(header[3] | (header[4] << 8));

  const std::span<std::uint8_t> area = data_area();
  const std::size_t room = start < area.size() ? area.size() - start : 0;
  const std::size_t count = std::min(length, room);
  if (count > 0) read_once(reading, area.subspan(start, count));

  if (const auto cause = services::open_files().close(file)) {
    if (is_device_failure(*cause)) {
      raise_error(error_for(*cause), device_failure_hint(reading.name, picture_folder()));
    }
  }
  loaded_last.name = resolved.lookup_path;
  loaded_last.first_bytes = reading.first;
  loaded_last.first_count = std::min(reading.got, first_bytes_kept);
}

}  // namespace tival::graphics
