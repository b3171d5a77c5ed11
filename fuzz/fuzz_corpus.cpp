// Writes the seed inputs of every fuzz target into DIR/<target>/: the demo set and the
// test pictures as picture files, stores and images, key sequences and terminal replies,
// and terminal sizes from the tiny to the large.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/picture_file.h"
#include "image_io.h"
#include "pictures/convert.h"
#include "pictures/demo.h"
#include "support/pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Written to a temporary name and renamed, so a seed is whole or absent.
void write_seed(const fs::path& directory, const std::string& name, const Bytes& bytes) {
  fs::create_directories(directory);
  const fs::path temporary = directory / ("." + name + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, directory / name);
}

Bytes joined(const Bytes& front, const Bytes& back) {
  Bytes all = front;
  all.insert(all.end(), back.begin(), back.end());
  return all;
}

Bytes words(std::initializer_list<int> values) {
  Bytes out;
  for (const int value : values) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  return out;
}

Bytes text(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

struct NamedFile {
  std::string name;
  Bytes bytes;
};

// Picture files: the demo set, the test pictures, and the odd files the loader meets.
std::vector<NamedFile> picture_files() {
  std::vector<NamedFile> files;
  const auto scenes = tival::pictures::demo_scenes();
  for (std::size_t k = 0; k < scenes.size(); ++k) {
    files.push_back({"demo-gr" + std::to_string(k),
                     tival::graphics::encode_picture_file(scenes[k].base, scenes[k].alternate)});
  }
  for (int seed = 1; seed <= 2; ++seed) {
    files.push_back({"pattern-" + std::to_string(seed), tival::testing::picture_file(seed)});
  }
  const Bytes whole = tival::testing::picture_file(3);
  files.push_back({"cut-short", Bytes(whole.begin(), whole.begin() + 7 + 10'000)});
  files.push_back({"length-zero", tival::testing::memory_image({})});
  files.push_back({"base-only",
                   tival::testing::memory_image(
                       tival::testing::encode_record(tival::testing::pattern(160, 100, 4)))});
  files.push_back({"odd-width",
                   tival::testing::memory_image(
                       tival::testing::encode_record(tival::testing::pattern(13, 7, 5)))});
  files.push_back({"full-screen-header",
                   tival::testing::memory_image(tival::testing::raw_record(320, 200, {1, 2, 3}))});
  return files;
}

void write_picture_seeds(const fs::path& root) {
  for (const auto& file : picture_files()) {
    write_seed(root / "picture_file", file.name, file.bytes);
    // Every quarter, and one quarter with a key after two blinks.
    write_seed(root / "show", file.name + "-all", joined({0x0F, 7, 0}, file.bytes));
    write_seed(root / "show", file.name + "-one", joined({0x04, 3, 0}, file.bytes));
    write_seed(root / "show", file.name + "-read-fails", joined({0x02, 3, 0x17}, file.bytes));
  }
  const std::array<std::string_view, 5> names{
      "tival.gr0", "TIVAL.GR3", "sub/../tival.gr1", "CONS:", "a*.gr0"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    write_seed(root / "picture_file", "name-" + std::to_string(i), text(names[i]));
  }
}

void write_draw_seeds(const fs::path& root) {
  const Bytes demo = picture_files().front().bytes;
  const Bytes store(demo.begin() + 7, demo.end());
  const Bytes odd = tival::testing::encode_record(tival::testing::pattern(13, 7, 6));
  for (int action = 0; action < 5; ++action) {
    write_seed(root / "draw",
               "quarter-action" + std::to_string(action),
               joined(joined(words({160, 100}), {static_cast<std::uint8_t>(action), 1}), store));
    write_seed(root / "draw",
               "odd-action" + std::to_string(action),
               joined(joined(words({3, 5}), {static_cast<std::uint8_t>(action), 0}), odd));
  }
  const Bytes wide = tival::testing::encode_record(tival::testing::pattern(77, 9, 7));
  write_seed(root / "draw", "wide-right-edge", joined(joined(words({243, 191}), {3, 0}), wide));
}

void write_key_seeds(const fs::path& root) {
  const std::array<std::string_view, 22> sequences{"q",
                                                   "\x1b",
                                                   "\x1b[A",
                                                   "\x1bOP",
                                                   "\x1b[1;5D",
                                                   "\x1b[15~",
                                                   "\x1b[24;2~",
                                                   "\x1b[[A",
                                                   "\x1b[Z",
                                                   "\x1bx",
                                                   "\xC3\xBC",
                                                   "\xE2\x82\xAC",
                                                   "\x1b[6^",
                                                   "\x1b[200~x\x1b[201~",
                                                   "\x1b[97;5u",
                                                   "\x1b[<0;3;4M",
                                                   "\x1b[?62;4;22c",
                                                   "\x1b[6;20;10t",
                                                   "\x1b[4;400;800t",
                                                   "\x1bP>|term 1\x1b\\",
                                                   "\x1b_Gi=1;OK\x1b\\",
                                                   "\x1b[24;80R"};
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    write_seed(root / "key_decoder", "sequence-" + std::to_string(i), text(sequences[i]));
  }
}

// The wall of the demo set, as the frame bytes that start the renderers' inputs.
Bytes demo_wall_start() {
  const auto scenes = tival::pictures::demo_scenes();
  Bytes wall(320 * 200);
  for (std::size_t k = 0; k < 4; ++k) {
    const int left = static_cast<int>(k % 2) * 160;
    const int top = static_cast<int>(k / 2) * 100;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 160; ++x) {
        wall[static_cast<std::size_t>((top + y) * 320 + left + x)] = scenes[k].base.at(x, y);
      }
    }
  }
  return Bytes(wall.begin(), wall.begin() + 16'000);
}

void write_terminal_seeds(const fs::path& root) {
  struct Size {
    const char* name;
    int columns, rows, width_px, height_px;
  };
  // The targets draw only small pictures: the last four sizes are drawn, the others
  // only laid out.
  const std::array<Size, 12> sizes{{{"classic", 80, 24, 0, 0},
                                    {"wide", 200, 50, 0, 0},
                                    {"cells-known", 120, 40, 960, 800},
                                    {"tiny", 1, 1, 0, 0},
                                    {"none", 0, 0, 0, 0},
                                    {"too-small", 10, 2, 80, 40},
                                    {"large", 400, 120, 3200, 2400},
                                    {"tall", 30, 200, 300, 4000},
                                    {"small", 20, 10, 100, 100},
                                    {"odd-cells", 13, 7, 91, 91},
                                    {"large-cells", 2, 3, 110, 90},
                                    {"drawn-most", 40, 12, 80, 120}}};
  const Bytes wall = demo_wall_start();
  for (const Size& size : sizes) {
    const Bytes head =
        joined({0x0F}, words({size.columns, size.rows, size.width_px, size.height_px}));
    for (std::uint8_t variant = 0; variant < 3; ++variant) {
      const std::string name = std::string(size.name) + "-" + std::to_string(variant);
      write_seed(root / "render", name, joined(joined(head, {variant}), wall));
      Bytes text_head = head;
      text_head[0] |= 0x10;  // the text screen
      write_seed(root / "render", name + "-text", joined(joined(text_head, {variant}), wall));
      write_seed(root / "pixels",
                 name,
                 joined(joined(head, {variant, static_cast<std::uint8_t>(variant + 1)}), wall));
    }
  }
}

void write_image_seeds(const fs::path& root) {
  tival::pic::start_image_library("fuzz_corpus");
  const auto scenes = tival::pictures::demo_scenes();
  for (std::size_t k = 0; k < scenes.size(); ++k) {
    const std::string name = "demo-" + std::to_string(k);
    const Bytes exact = tival::pic::encode_png(tival::pictures::to_rgb(scenes[k].base, 1, 1));
    const Bytes aspect =
        tival::pic::encode_png(tival::pictures::at_display_aspect(scenes[k].alternate, 1));
    for (std::uint8_t choice = 0; choice < 6; choice += 3) {
      write_seed(root / "picture_tool",
                 name + "-exact-" + std::to_string(choice),
                 joined({choice}, exact));
      write_seed(root / "picture_tool",
                 name + "-aspect-" + std::to_string(choice),
                 joined({choice}, aspect));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_corpus DIR\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    write_picture_seeds(root);
    write_draw_seeds(root);
    write_key_seeds(root);
    write_terminal_seeds(root);
    write_image_seeds(root);
  } catch (const std::exception& error) {
    std::cerr << "fuzz_corpus: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
