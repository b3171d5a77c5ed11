// Writes the icon in the given sizes as 16-colour PNG files, and the window's icon as a C++
// table:
//   make_icons OUTPUT_FOLDER WINDOW_ICON_HEADER SIZE...
// makes OUTPUT_FOLDER/NxN/apps/tival.png for each size (the icon theme's folders). Each
// file is written under a temporary name and renamed when complete.
#include <zlib.h>

#include <algorithm>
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
#include "png/png_writer.h"

namespace {

using tival::pictures::Icon;

constexpr std::size_t window_icon_px = 64;

// An indexed PNG: the 16 palette colours, and a 17th entry that is fully transparent.
std::string png_of(const Icon& icon) {
  std::array<tival::colour::Rgb, 17> colours{};
  std::copy(tival::colour::standard_palette.begin(),
            tival::colour::standard_palette.end(),
            colours.begin());
  std::array<std::uint8_t, 17> alpha{};
  alpha.fill(0xFF);
  alpha.back() = 0;
  return tival::png::indexed_png(
      icon.size_px, icon.size_px, icon.pixels, colours, {8, false, Z_BEST_COMPRESSION}, alpha);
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
