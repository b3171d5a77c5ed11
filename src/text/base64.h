// Base64 (RFC 4648, with padding), as the terminal's image protocols and the saved
// show carry their bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tival::text {

std::string base64(std::span<const std::uint8_t> bytes);
std::string base64(std::string_view bytes);

}  // namespace tival::text
