/*
 * Tells an image format from a file's opening bytes by trying a table of signatures in order, then
 * by looking for the start of SVG text. The first match wins, and the container formats need a
 * second mark elsewhere before their brand counts. Nothing is kept between calls.
 */
#include "graphics/image_kind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tival::graphics {
namespace {

struct Signature {
  std::size_t offset;
  // The view's length counts embedded zeros, so the TIFF mark "II*\0"sv is compared as four bytes.
  std::string_view bytes;
  std::string_view name;
};

using namespace std::string_view_literals;

// Fixed signatures at fixed offsets; the ISO base media brands come after "ftyp".
constexpr std::array signatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "PNG"sv},
    Signature{0, "\xff\xd8\xff"sv, "JPEG"sv},
    Signature{0, "GIF87a"sv, "GIF"sv},
    Signature{0, "GIF89a"sv, "GIF"sv},
    Signature{0, "II*\0"sv, "TIFF"sv},
    Signature{0, "MM\0*"sv, "TIFF"sv},
    Signature{0, "BM"sv, "BMP"sv},
    Signature{0, "\0\0\1\0"sv, "ICO"sv},
    Signature{8, "WEBP"sv, "WebP"sv},
    Signature{8, "avif"sv, "AVIF"sv},
    Signature{8, "heic"sv, "HEIF"sv},
    Signature{8, "heix"sv, "HEIF"sv},
    Signature{8, "mif1"sv, "HEIF"sv},
    Signature{8, "msf1"sv, "HEIF"sv},
};

bool starts_with_at(std::span<const std::uint8_t> bytes, std::size_t offset,
                    std::string_view what) {
  // The size is tested first because the subtraction would wrap for fewer than offset bytes.
  if (bytes.size() < offset || bytes.size() - offset < what.size()) return false;
  return std::equal(what.begin(),
                    what.end(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::string_view image_kind(std::span<const std::uint8_t> first_bytes) {
  for (const Signature& s : signatures) {
    // A brand at byte 8 counts only after "ftyp" at byte 4. WebP is exempt because its container
    // is marked by "RIFF" at byte 0 instead.
    if (s.offset == 8 && !starts_with_at(first_bytes, 4, "ftyp") && s.name != "WebP") continue;
    if (s.name == "WebP" && !starts_with_at(first_bytes, 0, "RIFF")) continue;
    if (starts_with_at(first_bytes, s.offset, s.bytes)) return s.name;
  }
  // SVG is text: an XML declaration or the element itself, after any blanks.
  std::size_t i = 0;
  while (i < first_bytes.size() && std::isspace(first_bytes[i]) != 0) ++i;
  // For input that is empty or all blanks, i equals the size and rest is empty, so both tests
  // fail.
  const auto rest = first_bytes.subspan(i);
  if (starts_with_at(rest, 0, "<svg") || starts_with_at(rest, 0, "<?xml")) return "SVG";
  return {};
}

}  // namespace tival::graphics
