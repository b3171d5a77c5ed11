#include "services/errors.h"

#include <array>
#include <cstdio>

#include "platform/platform.h"
#include "services/termination.h"

namespace tival::services {
namespace {

struct CatalogueRecord {
  std::uint8_t code;
  std::uint8_t message_class;
  std::string_view text;
};

constexpr std::array catalogue{
    CatalogueRecord{5, class_ordinary, "Illegal function call"},
    CatalogueRecord{6, class_ordinary, "Overflow"},
    CatalogueRecord{7, class_ordinary, "Out of memory"},
    CatalogueRecord{11, class_ordinary, "Division by zero"},
    CatalogueRecord{16, class_ordinary, "String formula too complex"},
    CatalogueRecord{52, class_ordinary, "Bad file name or number"},
    CatalogueRecord{53, class_ordinary, "File not found"},
    CatalogueRecord{54, class_ordinary, "Bad file mode"},
    CatalogueRecord{57, class_ordinary, "Device I/O error"},
    CatalogueRecord{64, class_ordinary, "Bad file name"},
    CatalogueRecord{68, class_ordinary, "Device unavailable"},
    CatalogueRecord{70, class_ordinary, "Permission denied"},
    CatalogueRecord{71, class_ordinary, "Disk not ready"},
    CatalogueRecord{72, class_ordinary, "Disk-media error"},
    CatalogueRecord{75, class_ordinary, "Path/File access error"},
    CatalogueRecord{76, class_ordinary, "Path not found"},
    CatalogueRecord{255, class_ordinary, "Unprintable error"},
    CatalogueRecord{1, class_pieces, "*Break*"},
    CatalogueRecord{piece_key_prompt, class_pieces, "Hit any key to return to system"},
    CatalogueRecord{piece_in, class_pieces, " in "},
    CatalogueRecord{piece_module, class_pieces, "module "},
    CatalogueRecord{piece_at_address, class_pieces, " at address "},
    CatalogueRecord{7, class_fatal, "Out of stack space"},
    CatalogueRecord{0, class_no_line_number, "No line number in "},
    CatalogueRecord{0, class_start_up, "Requires DOS 2.10 or later"},
    CatalogueRecord{2, class_start_up, "Out of memory"},
    CatalogueRecord{255, class_low_level, "\r\nrun-time error "},
    CatalogueRecord{0, class_low_level, "R6000\r\n- stack overflow\r\n"},
    CatalogueRecord{2, class_low_level, "R6002\r\n- floating point not loaded\r\n"},
    CatalogueRecord{3, class_low_level, "R6003\r\n- integer divide by 0\r\n"},
};

constexpr std::string_view module_name = "TIVAL   ";
constexpr std::uint8_t unprintable_code = 255;

Location last_call{};

constexpr std::uint8_t class_of(std::uint16_t key) { return static_cast<std::uint8_t>(key >> 8); }
constexpr std::uint8_t code_of(std::uint16_t key) { return static_cast<std::uint8_t>(key & 0xFF); }

// An ordinary error (class 0) keeps its text under class 0x10.
std::uint16_t lookup_key(std::uint16_t key) {
  if (class_of(key) == 0) return static_cast<std::uint16_t>((class_ordinary << 8) | key);
  if (key >= 0x9400 && key <= 0x97FF) return class_no_line_number << 8;
  return key;
}

}  // namespace

void write_unbuffered(std::string_view bytes) {
  auto& streams = platform::current().streams;
  for (const char& c : bytes) streams.write_output(std::string_view(&c, 1));
}

std::string_view catalogue_text(std::uint8_t message_class, std::uint8_t code) {
  for (const auto& record : catalogue) {
    if (record.message_class == message_class && record.code == code) return record.text;
  }
  return catalogue_text(class_ordinary, unprintable_code);
}

std::string_view message_for_key(std::uint16_t key) {
  const std::uint16_t found = lookup_key(key);
  return catalogue_text(class_of(found), code_of(found));
}

void note_call(CallSite site) { last_call = site.location(); }

Location current_location() { return last_call; }

std::string format_report(std::uint16_t key, Location location) {
  std::string report = "\r\n";
  report += message_for_key(key);
  if (key < 0x9400) report += catalogue_text(class_pieces, piece_in);
  if (key < 0x9800) {
    std::array<char, 10> address{};
    std::snprintf(address.data(), address.size(), "%04X:%04X", location.segment, location.offset);
    report += catalogue_text(class_pieces, piece_module);
    report += module_name;
    report += catalogue_text(class_pieces, piece_at_address);
    report += address.data();
  }
  report += "\r\n";
  return report;
}

std::string format_low_level_report(LowLevelFatal which) {
  std::string report{catalogue_text(class_low_level, 255)};
  report += catalogue_text(class_low_level, static_cast<std::uint8_t>(which));
  return report;
}

void raise_error(std::uint16_t key) {
  end_if_requested();
  set_error_key(key);
  write_unbuffered(format_report(key, last_call));
  terminate_system();
}

void raise_error(Error error) { raise_error(static_cast<std::uint16_t>(error)); }

void raise_error(Error error, std::string hint) {
  // A request to end that came first wins before the hint is kept.
  end_if_requested();
  set_error_hint(std::move(hint));
  raise_error(static_cast<std::uint16_t>(error));
}

std::string general_hint(std::uint16_t key) {
  return "tival: " + std::string(message_for_key(key)) +
         ": the DIAGNOSTICS of \"man tival\" say what it means and what to do.";
}

void raise_low_level_fatal(LowLevelFatal which) {
  write_unbuffered(format_low_level_report(which));
  exit_system(exit_status_low_level_fatal);
}

}  // namespace tival::services
