// Writes, on the terminal it runs on (a pane of tmux in a real kitty), what the
// placeholder renderer sends for a wall and its blinks, step by step: the images, their
// frames and the frames chosen, through tmux's passthrough as the renderer wraps them.
// A kitty before 0.28 shows no placeholders, so the cells are left out and each virtual
// placement is made a real one at its quarter's first cell: the screenshots of
// kitty_frames_test.py then show which frame each image shows.
//
// Usage: kitty_frames_replay DIR   (step n is written once DIR/go<n> exists, then
// DIR/done<n> is made)
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "colour/palette.h"
#include "platform/terminal/kitty_placeholders.h"

namespace {

using namespace tival::platform;
using namespace tival::platform::terminal;

constexpr std::array<std::uint8_t, 4> quarter_colours{1, 4, 2, 14};

Frame wall(int white_quarter) {
  Frame frame{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int quarter = (y / 100) * 2 + x / 160;
      frame[static_cast<std::size_t>(y * 320 + x)] =
          quarter == white_quarter ? 15 : quarter_colours[static_cast<std::size_t>(quarter)];
    }
  }
  return frame;
}

// The passthroughs of out, each virtual placement made a real one at its quarter's first
// cell; the rest (the cells) left out.
std::string images_only(const std::string& out, const BlockLayout& layout, std::uint32_t first_id) {
  const std::string begin = "\x1bPtmux;";
  std::string kept;
  for (std::size_t at = out.find(begin); at != std::string::npos; at = out.find(begin, at)) {
    std::size_t end = at + begin.size();
    while (end + 1 < out.size() && !(out[end] == '\x1b' && out[end + 1] == '\\')) {
      end += out[end] == '\x1b' ? 2 : 1;
    }
    std::string pass = out.substr(at, end + 2 - at);
    const std::size_t virtual_at = pass.find("a=p,U=1,i=");
    if (virtual_at != std::string::npos) {
      const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(pass.substr(virtual_at + 10)));
      const int quarter = static_cast<int>(id - first_id);
      const int row = layout.top + (quarter / 2) * layout.rows / 2;
      const int column = layout.left + (quarter % 2) * layout.columns / 2;
      pass = tmux_passthrough("\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) +
                              "H\x1b_Ga=p,i=" + std::to_string(id) + ",C=1,q=2\x1b\\");
    }
    kept += pass;
    at = end + 2;
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  winsize window{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 ||
      window.ws_xpixel == 0) {
    std::ofstream(dir / "failed") << "no window size in pixels\n";
    return 1;
  }
  const TerminalSize size{window.ws_col,
                          window.ws_row,
                          window.ws_xpixel / window.ws_col,
                          window.ws_ypixel / window.ws_row};
  constexpr std::uint32_t first_id = 40;
  KittyPlaceholderRenderer renderer(first_id);
  const BlockLayout layout = KittyPlaceholderRenderer::layout_for(size);
  std::ofstream(dir / "layout") << layout.left << ' ' << layout.top << ' ' << layout.columns << ' '
                                << layout.rows << ' ' << size.cell_width_px << ' '
                                << size.cell_height_px << '\n';
  // The wall, a blink of the last quarter, back, and the blink again.
  const int steps[] = {-1, 3, -1, 3};
  for (std::size_t step = 0; step < std::size(steps); ++step) {
    const std::string n = std::to_string(step);
    for (int waited = 0; !std::filesystem::exists(dir / ("go" + n)); ++waited) {
      if (waited > 1200) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string out = renderer.draw(
        wall(steps[step]), tival::colour::standard_palette, size, ColourDepth::TrueColour);
    const std::string bytes = "\x1b[?25l" + images_only(out, layout, first_id);
    if (::write(STDOUT_FILENO, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      return 1;
    }
    std::ofstream(dir / ("done" + n)) << out.size() << '\n';
  }
  // Until the terminal is closed.
  for (;;) ::pause();
}
