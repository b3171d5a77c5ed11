#include "text/base64.h"

namespace tival::text {
namespace {

template <typename Byte>
std::string encoded(std::span<const Byte> bytes) {
  static constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = byte(i) << 16U;
    if (left > 1) group |= byte(i + 1) << 8U;
    if (left > 2) group |= byte(i + 2);
    out += digits[(group >> 18U) & 63U];
    out += digits[(group >> 12U) & 63U];
    out += left > 1 ? digits[(group >> 6U) & 63U] : '=';
    out += left > 2 ? digits[group & 63U] : '=';
  }
  return out;
}

}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) { return encoded(bytes); }

std::string base64(std::string_view bytes) {
  return encoded(std::span<const char>(bytes.data(), bytes.size()));
}

}  // namespace tival::text
