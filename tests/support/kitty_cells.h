// What a terminal with kitty graphics sees of an output, for tests: the kitty graphics
// commands (unwrapped from tmux's passthrough where wrapped), the images they leave (each
// with its frames and the one shown, as kitty keeps them) and the cells the text leaves,
// each with its characters and its 256-colour foreground. Written apart from the
// encoders.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tival::testing {

struct KittyCommand {
  std::map<std::string, std::string> keys;  // a=t, i=17, ...
  std::string payload;
  [[nodiscard]] std::string key(const std::string& name) const {
    const auto found = keys.find(name);
    return found == keys.end() ? std::string() : found->second;
  }
};

// An image the terminal keeps: its frames' data as sent (a PNG for f=100), the first the
// image's own, and the frame shown.
struct KeptImage {
  std::vector<std::string> frames;
  std::size_t shown = 1;  // from 1
  [[nodiscard]] const std::string& shown_data() const { return frames.at(shown - 1); }
};

struct TextCell {
  std::u32string text;   // the character and the combining marks after it
  int foreground = -1;   // the 256-colour index of 38;5;N, -1 for any other
  long background = -1;  // 0xRRGGBB of 48;2;R;G;B, -1 for any other
};

// The row or column a placeholder's diacritic names, -1 for another mark (the first 64
// of the protocol's marks).
int diacritic_index(char32_t mark);

class KittyCells {
 public:
  KittyCells(int columns, int rows);

  // Reads an output: cursor moves (CSI H), clears (CSI 2J), SGR, line ends (CR, LF), UTF-8 text,
  // kitty commands and tmux's passthrough.
  void feed(std::string_view bytes);

  [[nodiscard]] const TextCell& at(int row, int column) const;
  [[nodiscard]] const std::vector<KittyCommand>& commands() const { return commands_; }
  // The images kept, by id: made by a=t or a=T, frames added by a=f, the frame shown
  // chosen by a=a with c, deleted by a=d with d=I or d=i. Frames and choices for an
  // image not kept, and choices of a frame it lacks, change nothing, as in kitty.
  [[nodiscard]] const std::map<std::string, KeptImage>& images() const { return images_; }
  // Commands that named a frame or image not kept.
  [[nodiscard]] int missed() const { return missed_; }

 private:
  void put(char32_t code_point);
  void control_sequence(std::string_view parameters, char final);
  void kitty(std::string_view body);
  void apply(const KittyCommand& first, const std::string& data);

  int columns_;
  int rows_;
  int row_ = 0;
  int column_ = 0;
  int foreground_ = -1;
  long background_ = -1;
  std::vector<TextCell> cells_;
  std::vector<KittyCommand> commands_;
  std::map<std::string, KeptImage> images_;
  KittyCommand loading_;      // the first chunk of data still coming
  std::string loading_data_;  // base64, the chunks so far
  bool loading_more_ = false;
  int missed_ = 0;
};

// The width and height of a PNG, from its header; 0 x 0 when it is none.
std::pair<int, int> png_size(std::string_view png);

}  // namespace tival::testing
