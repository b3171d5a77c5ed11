#include "graphics/image_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tival::graphics {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct Case {
  std::string_view first_bytes;
  std::string_view kind;
};

TEST(ImageKindTest, TellsEachFormatByItsFirstBytes) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "PNG"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, "JPEG"},
      {"GIF89a\x10\0"sv, "GIF"},
      {"GIF87a"sv, "GIF"},
      {"II*\0\x08\0\0\0"sv, "TIFF"},
      {"MM\0*"sv, "TIFF"},
      {"BM\x36\0\0\0"sv, "BMP"},
      {"RIFF\x24\0\0\0WEBPVP8 "sv, "WebP"},
      {"\0\0\0\x18"
       "ftypheic\0\0\0\0"sv,
       "HEIF"},
      {"\0\0\0\x1c"
       "ftypavif\0\0\0\0"sv,
       "AVIF"},
      {"  \n<svg xmlns="sv, "SVG"},
      {"<?xml version="sv, "SVG"},
      {"\0\0\1\0\1\0"sv, "ICO"},
      // A picture file, a RIFF that is no WebP, a brand after no "ftyp", nothing at all.
      {"\xfd\0\0\0\0\x80\x3e\x28\0\xc8\0"sv, ""},
      {"RIFF\x24\0\0\0WAVEfmt "sv, ""},
      {"\0\0\0\x18"
       "xxxxheic"sv,
       ""},
      {""sv, ""},
      {"\x89PN"sv, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_kind(bytes_of(c.first_bytes)), c.kind)
        << testing::PrintToString(std::string(c.first_bytes));
  }
}

}  // namespace
}  // namespace tival::graphics
