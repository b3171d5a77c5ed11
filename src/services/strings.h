// Strings: byte strings of 0 to 32,767 bytes (code page 437). Intermediate results are
// temporaries held in a fixed number of slots; the operation that consumes a temporary
// releases its slot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/numeric.h"

namespace tival::services {

inline constexpr std::size_t max_string_bytes = 32'767;
inline constexpr int temporary_slots = 20;

// The slots of the string space.
struct StringSpace {
  int temporaries_in_use = 0;
  int most_in_use = 0;  // the high-water mark, for checks of the show's use
};

StringSpace& string_space();
void reset_string_space();

// A String value. A temporary holds one slot until it is consumed or destroyed;
// a literal holds none. Strings move but do not copy, so a slot is released once.
class String {
 public:
  String() = default;
  // A String that holds no slot: a literal or a variable's value.
  static String literal(std::string_view bytes);
  // A temporary copy of bytes; raises "String formula too complex" when every slot is
  // in use and "Illegal function call" for more than 32,767 bytes.
  static String temporary(std::string_view bytes);

  String(String&& other) noexcept;
  String& operator=(String&& other) noexcept;
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  ~String();

  [[nodiscard]] std::string_view bytes() const { return bytes_; }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  // Gives the slot back (if any) and empties the String.
  void release();

 private:
  String(std::string bytes, bool temporary) : bytes_(std::move(bytes)), temporary_(temporary) {}
  std::string bytes_;
  bool temporary_ = false;
};

// a + b as a new temporary; consumes both operands. Raises "Illegal function call"
// when the result would exceed 32,767 bytes.
String join(String a, String b);

// Byte-wise order of a relative to b, bytes unsigned, a shorter prefix first;
// consumes both operands.
Ordering compare_strings(String a, String b);

}  // namespace tival::services
