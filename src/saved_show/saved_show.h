// The show saved as one HTML file that plays from a disk: the page with its own script,
// its WebAssembly and the four picture files in its bundle element, each gzip-compressed
// at zlib's best and in base64. One writer for the page's "Save this show" and for
// tival-pic bundle, so the two give the same bytes. Pure: bytes in, bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/base64.h"

namespace tival::saved_show {

// The start of the element that carries the parts.
inline constexpr std::string_view bundle_marker =
    R"(<script type="application/json" id="tival-bundle">)";

// gzip at zlib's best compression, with no name and no time in its header; none when
// zlib fails.
std::optional<std::vector<std::uint8_t>> gzip_best(std::span<const std::uint8_t> bytes);

using text::base64;

// The page's own files and the four picture files (none where a quarter has none).
struct ShowParts {
  std::string_view page;
  std::span<const std::uint8_t> script;
  std::span<const std::uint8_t> wasm;
  std::array<std::optional<std::span<const std::uint8_t>>, 4> pictures;
};

// The page with the parts in its bundle element; none when the page has no such element
// or a part cannot be compressed.
std::optional<std::string> bundle_show(const ShowParts& parts);

}  // namespace tival::saved_show
