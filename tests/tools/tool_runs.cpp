#include "tools/tool_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tival::testing {

namespace fs = std::filesystem;

int tool(const std::vector<std::string>& arguments, std::string* output, const fs::path& folder) {
  std::string command = folder.empty() ? "" : "cd '" + folder.string() + "' && ";
  command += TIVAL_PIC_BINARY;
  for (const auto& argument : arguments) command += " '" + argument + "'";
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
                     const std::string& prefix) {
  std::string command = prefix + " exec /usr/bin/time -f '%M %U %S' -o '" + usage_file.string() +
                        "' " TIVAL_PIC_BINARY;
  for (const auto& argument : arguments) command += " '" + argument + "'";
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ToolRun run;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, count);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
