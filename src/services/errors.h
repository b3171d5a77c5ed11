// Run-time errors: their keys, the message catalogue, the report and raise_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tival::services {

// Keys of the errors the system raises: message class * 256 + code.
enum class Error : std::uint16_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  DivisionByZero = 11,
  StringFormulaTooComplex = 16,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  DeviceIoError = 57,
  BadFileName = 64,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
  OutOfStackSpace = 0x9007,      // fatal, reported like an ordinary error
  RequiresNewerSystem = 0x9800,  // start-up error, reported without a location
  StartUpOutOfMemory = 0x9802,   // start-up error
};

// The failures beneath the run-time error machinery, by their R60xx number.
enum class LowLevelFatal : std::uint8_t {
  StackOverflow = 0,           // R6000
  FloatingPointNotLoaded = 2,  // R6002
  IntegerDivideByZero = 3,     // R6003
};

// Message classes of the catalogue.
inline constexpr std::uint8_t class_ordinary = 0x10;
inline constexpr std::uint8_t class_pieces = 0x80;
inline constexpr std::uint8_t class_fatal = 0x90;
inline constexpr std::uint8_t class_no_line_number = 0x94;
inline constexpr std::uint8_t class_start_up = 0x98;
inline constexpr std::uint8_t class_low_level = 0x9A;

// Pieces of reports and prompts (class 0x80).
inline constexpr std::uint8_t piece_key_prompt = 7;
inline constexpr std::uint8_t piece_in = 8;
inline constexpr std::uint8_t piece_module = 11;
inline constexpr std::uint8_t piece_at_address = 12;

// The message of the catalogue record for (message_class, code), searched from the
// start; "Unprintable error" for a pair without a record.
std::string_view catalogue_text(std::uint8_t message_class, std::uint8_t code);
// The text that reports an error key: keys 0x9400 to 0x97FF share the class 0x94
// notice, every other key has its own record.
std::string_view message_for_key(std::uint16_t key);

// Where an error was raised: the procedure that was running and the call in it.
struct Location {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(Location, Location) = default;
};

// The procedures whose calls are located in reports.
enum class Procedure : std::uint16_t {
  StartUp = 0x1000,
  MainSequence = 0x1100,
  ShowLoop = 0x1200,
  BlinkQuadrant = 0x1300,
  LoadPicture = 0x1400,
  BlinkWait = 0x1500,
  Credits = 0x1600,
};

// A fixed, named place in the system's own code: the procedure and the call in it.
// The offset counts the procedure's steps (step * 0x10, plus the call within the step),
// so an address changes only when the sequence of operations itself changes.
struct CallSite {
  Procedure procedure = Procedure::StartUp;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(CallSite, CallSite) = default;
  [[nodiscard]] constexpr Location location() const {
    return Location{static_cast<std::uint16_t>(procedure), offset};
  }
};

// Records the call about to be made at site: an error raised before the next note is
// located there.
void note_call(CallSite site);
// The location of the last noted call.
Location current_location();

// The report of an error key at a location, byte for byte.
std::string format_report(std::uint16_t key, Location location);
// The report of a low-level fatal error.
std::string format_low_level_report(LowLevelFatal which);

// Writes the bytes to standard output one at a time, unbuffered: the one writer of the
// reports and the key prompt.
void write_unbuffered(std::string_view bytes);

// Reports the error on standard output and ends the system through the termination.
// A request to end that came before it wins: the request is served instead, with no
// report.
[[noreturn]] void raise_error(std::uint16_t key);
[[noreturn]] void raise_error(Error error);
// The same with the line of plain words that the end writes on standard error: what went
// wrong and what to do.
[[noreturn]] void raise_error(Error error, std::string hint);
// The line for an error raised without one: the message and where it is explained.
std::string general_hint(std::uint16_t key);
// Reports a low-level fatal error and exits with status 255, without the termination.
[[noreturn]] void raise_low_level_fatal(LowLevelFatal which);

}  // namespace tival::services
