// Runs of tival-pic for the tool's tests, the files they read and write, and the
// fixture every test of the tool's commands starts from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "colour/palette.h"
#include "image_io.h"
#include "support/pictures.h"
#include "support/temp_directory.h"
#include "tools/image_files.h"

namespace tival::testing {

// Runs tival-pic with the arguments (in the folder, when given); its exit status.
int tool(const std::vector<std::string>& arguments, std::string* output = nullptr,
         const std::filesystem::path& folder = {});

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The web page's three files as bundle reads them, made in the folder: a page with the
// place for a show, and a few bytes each of script and WebAssembly.
void write_page_files(const std::filesystem::path& folder);

// The planar decoding, written here apart from the tool's: bit 7 - x % 8 of byte
// 4 + 4 * B * y + B * plane + x / 8 is the pixel's bit of that plane.
Picture decode_independently(const std::vector<std::uint8_t>& bytes, std::size_t offset);

// One run of the tool: its status, everything it printed, and what it cost.
struct ToolRun {
  int status = -1;
  std::string output;
  double cpu_s = 0;
  long peak_kb = 0;
};

// Runs tival-pic with the arguments through `sh -c 'PREFIX exec time tival-pic ARGS'`, so
// a prefix can set limits for the tool alone. GNU time measures it: a child forked from
// this (large) test process would count the test's memory as its own.
// The wrapper, when given, is a program and its words that run the tool (strace).
ToolRun run_measured(const std::vector<std::string>& arguments,
                     const std::filesystem::path& usage_file, const std::string& prefix = "",
                     const std::string& wrapper = "");

// The sanitizers' shadow memory and checks make the tool larger and slower.
#ifdef TIVAL_SANITIZED
constexpr int sanitizer_factor = 4;
#else
constexpr int sanitizer_factor = 1;
#endif

class TivalPicTest : public ::testing::Test {
 protected:
  void SetUp() override { pic::start_image_library("tool_tests"); }

  // A PNG of the picture in the palette's colours.
  std::filesystem::path png_of(const Picture& picture, const std::string& name) {
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : picture.pixels) {
      const auto c = colour::standard_palette[index];
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    std::filesystem::path path = dir_ / name;
    write_png(path,
              pictures::RgbImage{static_cast<std::size_t>(picture.width_px),
                                 static_cast<std::size_t>(picture.height_rows),
                                 rgb});
    return path;
  }

  TempDirectory temp_;
  const std::filesystem::path dir_ = temp_.path();
};

}  // namespace tival::testing
