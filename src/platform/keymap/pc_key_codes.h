// The PC keyboard's key codes for keys without a character, shared by the terminal's
// key decoder and the desktop and browser key mapping.
#pragma once

#include <array>
#include <cstdint>

namespace tival::platform::keymap {

// A key's PC key codes plain and with Shift, Ctrl and Alt; 0 where the PC makes no
// keystroke of the combination.
struct PcKeyCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

// The keys by name, for a `using namespace` where the tables are written.
namespace pc_keys {

inline constexpr PcKeyCodes up{0x48, 0x48, 0x8D, 0x98};
inline constexpr PcKeyCodes down{0x50, 0x50, 0x91, 0xA0};
inline constexpr PcKeyCodes left{0x4B, 0x4B, 0x73, 0x9B};
inline constexpr PcKeyCodes right{0x4D, 0x4D, 0x74, 0x9D};
inline constexpr PcKeyCodes home{0x47, 0x47, 0x77, 0x97};
inline constexpr PcKeyCodes end{0x4F, 0x4F, 0x75, 0x9F};
inline constexpr PcKeyCodes page_up{0x49, 0x49, 0x84, 0x99};
inline constexpr PcKeyCodes page_down{0x51, 0x51, 0x76, 0xA1};
inline constexpr PcKeyCodes insert{0x52, 0x52, 0x92, 0xA2};
inline constexpr PcKeyCodes del{0x53, 0x53, 0x93, 0xA3};
inline constexpr PcKeyCodes centre{0x4C, 0x4C, 0x8F, 0};  // keypad 5 without text

// F1 to F12.
constexpr PcKeyCodes function_key(int n) {
  if (n <= 10) {
    return {static_cast<std::uint8_t>(0x3A + n),
            static_cast<std::uint8_t>(0x53 + n),
            static_cast<std::uint8_t>(0x5D + n),
            static_cast<std::uint8_t>(0x67 + n)};
  }
  const int k = n - 11;
  return {static_cast<std::uint8_t>(0x85 + k),
          static_cast<std::uint8_t>(0x87 + k),
          static_cast<std::uint8_t>(0x89 + k),
          static_cast<std::uint8_t>(0x8B + k)};
}

// The PC key codes of Alt with a letter, 'a' to 'z'.
inline constexpr std::array<std::uint8_t, 26> alt_letter_codes{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace pc_keys

}  // namespace tival::platform::keymap
