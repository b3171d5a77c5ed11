#include "tools/tool_runs.h"

#include <fstream>
#include <sstream>

#include "support/child_process.h"

namespace tival::testing {

namespace fs = std::filesystem;

int tool(const std::vector<std::string>& arguments, std::string* output, const fs::path& folder) {
  std::vector<std::string> argv{TIVAL_PIC_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ChildRun run = run_child(argv, {folder});
  if (output != nullptr) *output = run.output;
  return run.signal == 0 ? run.status : -1;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void write_page_files(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string page =
      "<html><script type=\"application/json\" id=\"tival-bundle\">\n</script></html>\n";
  write_bytes(folder / "tival.html", {page.begin(), page.end()});
  write_bytes(folder / "tival.js", {'j', 's'});
  write_bytes(folder / "tival.wasm", {0, 'a', 's', 'm'});
}

Picture decode_independently(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  const int w = bytes[offset] | (bytes[offset + 1] << 8);
  const int h = bytes[offset + 2] | (bytes[offset + 3] << 8);
  const int b = (w + 7) / 8;
  Picture picture{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h))};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int colour = 0;
      for (int plane = 0; plane < 4; ++plane) {
        const std::uint8_t byte =
            bytes[offset + 4 + static_cast<std::size_t>(4 * b * y + b * plane + x / 8)];
        colour |= ((byte >> (7 - x % 8)) & 1) << plane;
      }
      picture.pixels[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(colour);
    }
  }
  return picture;
}

ToolRun run_measured(const std::vector<std::string>& arguments, const fs::path& usage_file,
                     const std::string& prefix, const std::string& wrapper) {
  std::string command = prefix + " exec /usr/bin/time -f '%M %U %S' -o '" + usage_file.string() +
                        "' " + wrapper + " " TIVAL_PIC_BINARY;
  for (const auto& argument : arguments) command += " '" + argument + "'";
  const ChildRun child = run_shell(command);
  ToolRun run;
  run.output = child.output;
  run.status = child.status;
  // GNU time writes "Command exited with non-zero status N" first when it is not 0.
  std::ifstream usage(usage_file);
  std::string line;
  std::string last;
  while (std::getline(usage, line)) last = line;
  double user_s = 0;
  double system_s = 0;
  std::istringstream(last) >> run.peak_kb >> user_s >> system_s;
  run.cpu_s = user_s + system_s;
  fs::remove(usage_file);
  return run;
}

}  // namespace tival::testing
