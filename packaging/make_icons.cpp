// Writes the icon in the given sizes as 16-colour PNG files, and the window's icon as a C++
// table:
//   make_icons OUTPUT_FOLDER WINDOW_ICON_HEADER SIZE...
// makes OUTPUT_FOLDER/NxN/apps/tival.png for each size (the icon theme's folders). Each
// file is written under a temporary name and renamed when complete.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "colour/palette.h"
#include "pictures/icon.h"

namespace {

using tival::pictures::Icon;

constexpr std::size_t window_icon_px = 64;

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out,
        static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An indexed PNG: the 16 palette colours, and a 17th entry that is fully transparent.
std::string png_of(const Icon& icon) {
  std::string header;
  put32(header, static_cast<std::uint32_t>(icon.size_px));
  put32(header, static_cast<std::uint32_t>(icon.size_px));
  header += std::string{8, 3, 0, 0, 0};  // 8 bits an index, indexed colour, no interlace

  std::string palette;
  std::string alpha;
  for (const auto colour : tival::colour::standard_palette) {
    palette += {static_cast<char>(colour.red),
                static_cast<char>(colour.green),
                static_cast<char>(colour.blue)};
    alpha.push_back(static_cast<char>(0xFF));
  }
  palette += std::string(3, '\0');
  alpha.push_back('\0');

  std::string rows;  // each row after filter type 0
  for (std::size_t y = 0; y < icon.size_px; ++y) {
    rows.push_back('\0');
    for (std::size_t x = 0; x < icon.size_px; ++x) rows.push_back(static_cast<char>(icon.at(x, y)));
  }
  uLongf packed_bytes = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_bytes, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()),
                &packed_bytes,
                reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not compress the icon");
  }
  packed.resize(packed_bytes);

  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "PLTE", palette);
  chunk(png, "tRNS", alpha);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// The window's icon as RGBA bytes, transparent pixels all zero.
std::string window_icon_source(const Icon& icon) {
  std::ostringstream out;
  out << "// Made by make_icons from the demo scenes: the window's icon, " << icon.size_px << " x "
      << icon.size_px << " RGBA.\n#pragma once\n\n#include <array>\n#include <cstdint>\n\n"
      << "namespace tival::platform::window {\n\ninline constexpr int window_icon_px = "
      << icon.size_px << ";\ninline constexpr std::array<std::uint8_t, " << icon.pixels.size() * 4
      << "> window_icon_rgba{";
  std::size_t written = 0;
  for (const std::uint8_t index : icon.pixels) {
    std::array<unsigned, 4> rgba{};
    if (index != tival::pictures::icon_transparent) {
      const auto colour = tival::colour::standard_palette[index];
      rgba = {colour.red, colour.green, colour.blue, 0xFF};
    }
    for (const unsigned byte : rgba) out << (written++ % 16 == 0 ? "\n    " : " ") << byte << ',';
  }
  out << "};\n\n}  // namespace tival::platform::window\n";
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: make_icons OUTPUT_FOLDER WINDOW_ICON_HEADER SIZE...\n";
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    const std::span<char*> sizes(argv + 3, static_cast<std::size_t>(argc - 3));
    for (const char* text : sizes) {
      std::size_t used = 0;
      const std::size_t size = std::stoul(text, &used);
      if (used != std::strlen(text))
        throw std::invalid_argument(std::string("not a size: ") + text);
      const std::string name = std::to_string(size) + "x" + std::to_string(size);
      write_file(folder / name / "apps" / "tival.png", png_of(tival::pictures::make_icon(size)));
    }
    write_file(argv[2], window_icon_source(tival::pictures::make_icon(window_icon_px)));
  } catch (const std::exception& error) {
    std::cerr << "make_icons: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
