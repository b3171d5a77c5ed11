// Images that a browser decoded (RGBA), turned into picture files by the same conversion
// as `tival-pic make` with its defaults (the whole image padded with black, Floyd-Steinberg
// dithering).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pictures/convert.h"

namespace tival::pictures {

// The RGBA pixels laid on black as an RGB image; an invalid (empty) image when the
// bytes are not four for each of width x height pixels.
pictures::RgbImage rgb_on_black(std::span<const std::uint8_t> rgba, std::size_t width_px,
                                std::size_t height_px);

// The picture file of a base and an alternate image, or nothing when either is invalid.
std::optional<std::vector<std::uint8_t>> picture_file_from(const pictures::RgbImage& base,
                                                           const pictures::RgbImage& alternate);

}  // namespace tival::pictures
