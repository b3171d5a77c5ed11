#include "support/kitty_cells.h"

#include <cstdint>
#include <sstream>

#include "support/terminal_images.h"

namespace tival::testing {

KittyCells::KittyCells(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

const TextCell& KittyCells::at(int row, int column) const {
  static const TextCell outside;
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return outside;
  return cells_[static_cast<std::size_t>(row * columns_ + column)];
}

void KittyCells::put(char32_t code_point) {
  // The marks that follow a character: everything from U+0300 on but the placeholder
  // and the block elements, which is all the outputs under test hold.
  const bool combining = code_point >= 0x0300 && code_point != 0x10EEEE &&
                         (code_point < 0x2500 || code_point >= 0x2600);
  if (combining) {
    if (column_ > 0 && column_ <= columns_ && row_ >= 0 && row_ < rows_) {
      cells_[static_cast<std::size_t>(row_ * columns_ + column_ - 1)].text += code_point;
    }
    return;
  }
  if (row_ >= rows_ || column_ >= columns_) return;
  TextCell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
  cell.text = std::u32string(1, code_point);
  cell.foreground = foreground_;
  cell.background = background_;
  ++column_;
}

void KittyCells::control_sequence(std::string_view parameters, char final) {
  std::vector<int> values;
  std::stringstream stream{std::string(parameters)};
  std::string field;
  if (parameters.starts_with('?') || parameters.starts_with('>')) return;  // modes
  while (std::getline(stream, field, ';')) {
    int value = 0;
    for (const char digit : field) {
      if (digit >= '0' && digit <= '9') value = value * 10 + (digit - '0');
    }
    values.push_back(value);
  }
  if (final == 'H') {
    row_ = values.size() > 0 && values[0] > 0 ? values[0] - 1 : 0;
    column_ = values.size() > 1 && values[1] > 0 ? values[1] - 1 : 0;
  } else if (final == 'J' && !values.empty() && values[0] == 2) {
    for (TextCell& cell : cells_) cell = TextCell{};
  } else if (final == 'm') {
    if (values.empty()) values.push_back(0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == 0 || values[i] == 39) foreground_ = -1;
      if (values[i] == 0 || values[i] == 49) background_ = -1;
      if (values[i] == 38 && i + 2 < values.size() && values[i + 1] == 5) {
        foreground_ = values[i + 2];
        i += 2;
      } else if ((values[i] == 38 || values[i] == 48) && i + 4 < values.size() &&
                 values[i + 1] == 2) {
        if (values[i] == 38) foreground_ = -1;
        if (values[i] == 48) {
          background_ = (long{values[i + 2]} << 16) | (long{values[i + 3]} << 8) | values[i + 4];
        }
        i += 4;
      } else if (values[i] == 48 && i + 2 < values.size() && values[i + 1] == 5) {
        background_ = -1;
        i += 2;
      }
    }
  }
}

void KittyCells::kitty(std::string_view body) {
  KittyCommand command;
  const std::size_t semicolon = body.find(';');
  std::stringstream stream{std::string(body.substr(0, semicolon))};
  std::string pair;
  while (std::getline(stream, pair, ',')) {
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos) command.keys[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  if (semicolon != std::string_view::npos) command.payload = body.substr(semicolon + 1);
  commands_.push_back(command);
  // Data in chunks: the first chunk's keys hold for all; m=1 says more follows.
  if (loading_more_) {
    loading_data_ += command.payload;
  } else {
    loading_ = command;
    loading_data_ = command.payload;
  }
  loading_more_ = command.key("m") == "1";
  if (loading_more_) return;
  std::string data;
  if (!unbase64(loading_data_, data)) data.clear();
  apply(loading_, data);
}

void KittyCells::apply(const KittyCommand& first, const std::string& data) {
  const std::string action = first.key("a").empty() ? "t" : first.key("a");
  const std::string id = first.key("i");
  const auto kept = images_.find(id);
  if (action == "t" || action == "T") {
    if (!id.empty()) images_[id] = KeptImage{{data}, 1};
  } else if (action == "f") {
    if (kept == images_.end()) {
      ++missed_;
    } else {
      kept->second.frames.push_back(data);
    }
  } else if (action == "a" && !first.key("c").empty()) {
    const std::size_t frame = std::stoul(first.key("c"));
    if (kept == images_.end() || frame < 1 || frame > kept->second.frames.size()) {
      ++missed_;
    } else {
      kept->second.shown = frame;
    }
  } else if (action == "d" && (first.key("d") == "I" || first.key("d") == "i")) {
    images_.erase(id);
  }
}

void KittyCells::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b && i + 1 < bytes.size()) {
      const char kind = bytes[i + 1];
      if (kind == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        if (end >= bytes.size()) return;
        control_sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      if (kind == 'P' && bytes.substr(i + 2).starts_with("tmux;")) {
        // Doubled escapes inside; a lone ESC \ ends it.
        std::string inner;
        std::size_t at = i + 7;
        while (at + 1 < bytes.size()) {
          if (bytes[at] == 0x1b && bytes[at + 1] == 0x1b) {
            inner += '\x1b';
            at += 2;
          } else if (bytes[at] == 0x1b && bytes[at + 1] == '\\') {
            break;
          } else {
            inner += bytes[at++];
          }
        }
        feed(inner);
        i = at + 2;
        continue;
      }
      if (kind == '_' || kind == 'P' || kind == ']') {
        const std::size_t end = bytes.find("\x1b\\", i + 2);
        const std::size_t bell = kind == ']' ? bytes.find('\a', i + 2) : std::string_view::npos;
        const std::size_t stop = std::min(end, bell);
        if (stop == std::string_view::npos) return;
        if (kind == '_' && i + 2 < bytes.size() && bytes[i + 2] == 'G') {
          kitty(bytes.substr(i + 3, stop - i - 3));
        }
        i = stop + (stop == bell ? 1 : 2);
        continue;
      }
      i += 2;  // another escape: passed over
      continue;
    }
    if (c == '\r') {
      column_ = 0;
      ++i;
      continue;
    }
    if (c == '\n') {
      ++row_;
      ++i;
      continue;
    }
    if (c < 0x20) {
      ++i;
      continue;
    }
    // UTF-8.
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + length > bytes.size()) return;
    char32_t code_point = length == 1 ? c : c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    put(code_point);
    i += length;
  }
}

int diacritic_index(char32_t mark) {
  constexpr char32_t marks[] = {
      0x0305, 0x030D, 0x030E, 0x0310, 0x0312, 0x033D, 0x033E, 0x033F, 0x0346, 0x034A, 0x034B,
      0x034C, 0x0350, 0x0351, 0x0352, 0x0357, 0x035B, 0x0363, 0x0364, 0x0365, 0x0366, 0x0367,
      0x0368, 0x0369, 0x036A, 0x036B, 0x036C, 0x036D, 0x036E, 0x036F, 0x0483, 0x0484, 0x0485,
      0x0486, 0x0487, 0x0592, 0x0593, 0x0594, 0x0595, 0x0597, 0x0598, 0x0599, 0x059C, 0x059D,
      0x059E, 0x059F, 0x05A0, 0x05A1, 0x05A8, 0x05A9, 0x05AB, 0x05AC, 0x05AF, 0x05C4, 0x0610,
      0x0611, 0x0612, 0x0613, 0x0614, 0x0615, 0x0616, 0x0617, 0x0657, 0x0658};
  for (std::size_t i = 0; i < std::size(marks); ++i) {
    if (marks[i] == mark) return static_cast<int>(i);
  }
  return -1;
}

std::pair<int, int> png_size(std::string_view png) {
  if (png.size() < 24 || !png.starts_with("\x89PNG")) return {0, 0};
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k)
      value = (value << 8) | static_cast<unsigned char>(png[at + k]);
    return static_cast<int>(value);
  };
  return {word(16), word(20)};
}

}  // namespace tival::testing
