#include "platform/terminal/kitty_placeholders.h"

#include <algorithm>

#include "platform/terminal/escapes.h"
#include "platform/terminal/image_bytes.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/sequence_encoders.h"
#include "text/cp437.h"

namespace tival::platform::terminal {
namespace {

// The combining marks that name rows and columns, in the protocol's order.
constexpr std::array<char32_t, max_placeholder_cells> diacritics{
    0x0305,  0x030D,  0x030E,  0x0310,  0x0312,  0x033D,  0x033E,  0x033F,  0x0346,  0x034A,
    0x034B,  0x034C,  0x0350,  0x0351,  0x0352,  0x0357,  0x035B,  0x0363,  0x0364,  0x0365,
    0x0366,  0x0367,  0x0368,  0x0369,  0x036A,  0x036B,  0x036C,  0x036D,  0x036E,  0x036F,
    0x0483,  0x0484,  0x0485,  0x0486,  0x0487,  0x0592,  0x0593,  0x0594,  0x0595,  0x0597,
    0x0598,  0x0599,  0x059C,  0x059D,  0x059E,  0x059F,  0x05A0,  0x05A1,  0x05A8,  0x05A9,
    0x05AB,  0x05AC,  0x05AF,  0x05C4,  0x0610,  0x0611,  0x0612,  0x0613,  0x0614,  0x0615,
    0x0616,  0x0617,  0x0657,  0x0658,  0x0659,  0x065A,  0x065B,  0x065D,  0x065E,  0x06D6,
    0x06D7,  0x06D8,  0x06D9,  0x06DA,  0x06DB,  0x06DC,  0x06DF,  0x06E0,  0x06E1,  0x06E2,
    0x06E4,  0x06E7,  0x06E8,  0x06EB,  0x06EC,  0x0730,  0x0732,  0x0733,  0x0735,  0x0736,
    0x073A,  0x073D,  0x073F,  0x0740,  0x0741,  0x0743,  0x0745,  0x0747,  0x0749,  0x074A,
    0x07EB,  0x07EC,  0x07ED,  0x07EE,  0x07EF,  0x07F0,  0x07F1,  0x07F3,  0x0816,  0x0817,
    0x0818,  0x0819,  0x081B,  0x081C,  0x081D,  0x081E,  0x081F,  0x0820,  0x0821,  0x0822,
    0x0823,  0x0825,  0x0826,  0x0827,  0x0829,  0x082A,  0x082B,  0x082C,  0x082D,  0x0951,
    0x0953,  0x0954,  0x0F82,  0x0F83,  0x0F86,  0x0F87,  0x135D,  0x135E,  0x135F,  0x17DD,
    0x193A,  0x1A17,  0x1A75,  0x1A76,  0x1A77,  0x1A78,  0x1A79,  0x1A7A,  0x1A7B,  0x1A7C,
    0x1B6B,  0x1B6D,  0x1B6E,  0x1B6F,  0x1B70,  0x1B71,  0x1B72,  0x1B73,  0x1CD0,  0x1CD1,
    0x1CD2,  0x1CDA,  0x1CDB,  0x1CE0,  0x1DC0,  0x1DC1,  0x1DC3,  0x1DC4,  0x1DC5,  0x1DC6,
    0x1DC7,  0x1DC8,  0x1DC9,  0x1DCB,  0x1DCC,  0x1DD1,  0x1DD2,  0x1DD3,  0x1DD4,  0x1DD5,
    0x1DD6,  0x1DD7,  0x1DD8,  0x1DD9,  0x1DDA,  0x1DDB,  0x1DDC,  0x1DDD,  0x1DDE,  0x1DDF,
    0x1DE0,  0x1DE1,  0x1DE2,  0x1DE3,  0x1DE4,  0x1DE5,  0x1DE6,  0x1DFE,  0x20D0,  0x20D1,
    0x20D4,  0x20D5,  0x20D6,  0x20D7,  0x20DB,  0x20DC,  0x20E1,  0x20E7,  0x20E9,  0x20F0,
    0x2CEF,  0x2CF0,  0x2CF1,  0x2DE0,  0x2DE1,  0x2DE2,  0x2DE3,  0x2DE4,  0x2DE5,  0x2DE6,
    0x2DE7,  0x2DE8,  0x2DE9,  0x2DEA,  0x2DEB,  0x2DEC,  0x2DED,  0x2DEE,  0x2DEF,  0x2DF0,
    0x2DF1,  0x2DF2,  0x2DF3,  0x2DF4,  0x2DF5,  0x2DF6,  0x2DF7,  0x2DF8,  0x2DF9,  0x2DFA,
    0x2DFB,  0x2DFC,  0x2DFD,  0x2DFE,  0x2DFF,  0xA66F,  0xA67C,  0xA67D,  0xA6F0,  0xA6F1,
    0xA8E0,  0xA8E1,  0xA8E2,  0xA8E3,  0xA8E4,  0xA8E5,  0xA8E6,  0xA8E7,  0xA8E8,  0xA8E9,
    0xA8EA,  0xA8EB,  0xA8EC,  0xA8ED,  0xA8EE,  0xA8EF,  0xA8F0,  0xA8F1,  0xAAB0,  0xAAB2,
    0xAAB3,  0xAAB7,  0xAAB8,  0xAABE,  0xAABF,  0xAAC1,  0xFE20,  0xFE21,  0xFE22,  0xFE23,
    0xFE24,  0xFE25,  0xFE26,  0x10A0F, 0x10A38, 0x1D185, 0x1D186, 0x1D187, 0x1D188, 0x1D189,
    0x1D1AA, 0x1D1AB, 0x1D1AC, 0x1D1AD, 0x1D242, 0x1D243, 0x1D244,
};

constexpr char32_t placeholder = 0x10EEEE;
constexpr int quarter_width_px = graphics_width_px / 2;
constexpr int quarter_height_px = graphics_height_px / 2;

// A kitty command for tmux's terminal, through the passthrough.
std::string passed(const std::string& keys) {
  return tmux_passthrough(std::string(kitty_command) + keys + std::string(string_end));
}

// An image (action t) or a frame of one (action f) from a PNG, in chunks, each through
// the passthrough on its own. A frame's chunks all name their action and image.
std::string png_commands(char action, std::uint32_t id, const std::string& png) {
  const std::string data = base64(png);
  const std::string keys = std::string("a=") + action + ",f=100,i=" + std::to_string(id) + ",q=2,";
  const std::string more_keys =
      action == 'f' ? "a=f,i=" + std::to_string(id) + ",q=2," : std::string();
  constexpr std::size_t chunk = 4096;
  std::string out;
  for (std::size_t at = 0; at == 0 || at < data.size(); at += chunk) {
    const bool more = at + chunk < data.size();
    std::string command = at == 0 ? keys : more_keys;
    command += more ? "m=1;" : "m=0;";
    command.append(data, at, chunk);
    out += passed(command);
  }
  return out;
}

}  // namespace

std::string tmux_passthrough(std::string_view sequence) {
  std::string out = "\x1bPtmux;";
  for (const char c : sequence) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  out += "\x1b\\";
  return out;
}

void append_placeholder(std::string& out, int row, int column) {
  text::append_utf8(out, placeholder);
  text::append_utf8(out, diacritics[static_cast<std::size_t>(row)]);
  text::append_utf8(out, diacritics[static_cast<std::size_t>(column)]);
}

std::uint32_t placeholder_first_id(long process_id) {
  return 16 + static_cast<std::uint32_t>(process_id % 60) * KittyPlaceholderRenderer::ids_per_show;
}

KittyPlaceholderRenderer::KittyPlaceholderRenderer(std::uint32_t first_id) : first_id_(first_id) {}

BlockLayout KittyPlaceholderRenderer::layout_for(TerminalSize size) {
  if (size.cell_width_px <= 0 || size.cell_height_px <= 0) return {};
  // Each quarter's image at most max_picture_px / 2 a side and named by one diacritic
  // a row and a column. The last column stays free: tmux puts the marks that follow a
  // character written there on the cell before it, which then names another image.
  TerminalSize room = size;
  room.columns = std::min({std::max(size.columns - 1, 0),
                           2 * max_placeholder_cells,
                           max_picture_px / std::min(size.cell_width_px, max_picture_px)});
  room.rows = std::min({size.rows,
                        2 * max_placeholder_cells,
                        max_picture_px / std::min(size.cell_height_px, max_picture_px)});
  BlockLayout layout = block_layout(room, BlockGlyphs::Blanks);
  layout.left = std::max(size.columns - layout.columns, 0) / 2;
  layout.top = std::max(size.rows - layout.rows, 0) / 2;
  return layout;
}

bool KittyPlaceholderRenderer::fits(TerminalSize size) const { return layout_for(size).fits(); }

std::string KittyPlaceholderRenderer::clear() const {
  // Deleting an image deletes its frames and placements.
  std::string out;
  for (int quarter = 0; quarter < 4; ++quarter) {
    out += passed("a=d,d=I,i=" + std::to_string(id_of(quarter)) + ",q=2");
  }
  return out;
}

namespace {

// The screen pixels of a quarter, row by row.
std::vector<std::uint8_t> quarter_pixels(const Frame& frame, int quarter) {
  const int left_px = (quarter % 2) * quarter_width_px;
  const int top_px = (quarter / 2) * quarter_height_px;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{quarter_width_px} * quarter_height_px);
  for (int y = top_px; y < top_px + quarter_height_px; ++y) {
    const std::uint8_t* row =
        &frame[static_cast<std::size_t>(y) * graphics_width_px + static_cast<std::size_t>(left_px)];
    pixels.insert(pixels.end(), row, row + quarter_width_px);
  }
  return pixels;
}

// Where the quarter's picture is among its image's frames; frames.size() when nowhere.
template <typename Frames>
std::size_t frame_of(const Frames& frames, const std::vector<std::uint8_t>& pixels) {
  std::size_t at = 0;
  while (at < frames.size() && frames[at].pixels != pixels) ++at;
  return at;
}

}  // namespace

std::string KittyPlaceholderRenderer::prepare(const Frame& frame, const Palette& palette,
                                              TerminalSize size) {
  const BlockLayout layout = layout_for(size);
  std::string out;
  const bool cells_changed =
      size.cell_width_px != size_.cell_width_px || size.cell_height_px != size_.cell_height_px;
  if (!kept_valid_ || layout != layout_ || cells_changed || palette != palette_) {
    // The images kept were made for another size or palette: all of them anew.
    out += clear();
    images_ = {};
    again_ = {};
    layout_ = layout;
    size_ = size;
    palette_ = palette;
    kept_valid_ = true;
    shown_ = false;
    frames_since_whole_ = 0;
    ++whole_draws_;
  }
  // The images tmux may have dropped, again and whole, so that their frames keep the
  // numbers they have here, whether or not the terminal had them.
  for (int quarter = 0; quarter < 4; ++quarter) {
    if (!again_[static_cast<std::size_t>(quarter)]) continue;
    again_[static_cast<std::size_t>(quarter)] = false;
    out += send_image(quarter, true);
  }
  for (int quarter = 0; quarter < 4; ++quarter) {
    std::vector<std::uint8_t> pixels = quarter_pixels(frame, quarter);
    const auto& frames = images_[static_cast<std::size_t>(quarter)].frames;
    if (frame_of(frames, pixels) == frames.size()) {
      out += add_picture(frame, quarter, std::move(pixels));
    }
  }
  return out;
}

std::string KittyPlaceholderRenderer::add_picture(const Frame& frame, int quarter,
                                                  std::vector<std::uint8_t> pixels) {
  // The quarter's image at the exact pixel size of its cells, nearest neighbour.
  PixelLayout place;
  place.cell_width_px = size_.cell_width_px;
  place.cell_height_px = size_.cell_height_px;
  place.column = layout_.left;
  place.row = layout_.top;
  place.columns = layout_.columns;
  place.rows = layout_.rows;
  place.width_px = layout_.columns * size_.cell_width_px;
  place.height_px = layout_.rows * size_.cell_height_px;
  const PixelRect rect = screen_rect_px(place,
                                        (quarter % 2) * quarter_width_px,
                                        (quarter / 2) * quarter_height_px,
                                        quarter_width_px,
                                        quarter_height_px);
  place_image(frame, place, rect, true, image_);
  Picture picture{std::move(pixels), encode_png(image_, palette_, png_)};
  release_if_large(image_);
  QuarterImage& kept = images_[static_cast<std::size_t>(quarter)];
  // A full image starts again from this picture alone.
  const bool fresh = kept.frames.empty() || kept.frames.size() >= kept_frames;
  const bool replace = !kept.frames.empty();
  if (fresh) kept.frames.clear();
  kept.frames.push_back(std::move(picture));
  // tmux drops what passes through while it redraws the pane: after the switch to the
  // graphics screen (the frame after the first) and after a resize (any later whole
  // picture). What was sent then is sent again with the next frame.
  if (frames_since_whole_ == 1 || (frames_since_whole_ == 0 && whole_draws_ > 1)) {
    again_[static_cast<std::size_t>(quarter)] = true;
  }
  if (fresh) return send_image(quarter, replace);
  return png_commands('f', id_of(quarter), kept.frames.back().png);
}

std::string KittyPlaceholderRenderer::send_image(int quarter, bool replace) const {
  const std::uint32_t id = id_of(quarter);
  const auto& frames = images_[static_cast<std::size_t>(quarter)].frames;
  std::string out;
  if (replace) out += passed("a=d,d=I,i=" + std::to_string(id) + ",q=2");
  for (std::size_t k = 0; k < frames.size(); ++k) {
    out += png_commands(k == 0 ? 't' : 'f', id, frames[k].png);
  }
  // The virtual placement that the placeholders show.
  out += passed("a=p,U=1,i=" + std::to_string(id) + ",c=" + std::to_string(layout_.columns / 2) +
                ",r=" + std::to_string(layout_.rows / 2) + ",q=2");
  return out;
}

std::string KittyPlaceholderRenderer::frame_choices() const {
  // Frames count from 1, the image's first. Each frame's choice every time, so that one
  // tmux dropped (while the pane was out of sight) is put right by the next.
  std::string commands;
  for (int quarter = 0; quarter < 4; ++quarter) {
    commands += std::string(kitty_command) + "a=a,i=" + std::to_string(id_of(quarter)) +
                ",c=" + std::to_string(images_[static_cast<std::size_t>(quarter)].shown + 1) +
                ",q=2" + std::string(string_end);
  }
  return tmux_passthrough(commands);
}

std::string KittyPlaceholderRenderer::draw(const Frame& frame, const Palette& palette,
                                           TerminalSize size, ColourDepth depth,
                                           ChangedQuarters /*changed*/) {
  // The images first, through the passthrough; then the cells, then the frames shown.
  // Not in synchronized output: tmux ends that with a redraw of the pane, which drops
  // what passes through until it is done; tmux draws what changed at once anyway.
  std::string out = prepare(frame, palette, size);
  // An image sent whole shows its first frame until told otherwise.
  bool changed = !shown_ || !out.empty();
  for (int quarter = 0; quarter < 4; ++quarter) {
    QuarterImage& image = images_[static_cast<std::size_t>(quarter)];
    // prepare keeps every picture of the frame.
    const std::size_t at = frame_of(image.frames, quarter_pixels(frame, quarter));
    changed = changed || at != image.shown;
    image.shown = at;
  }
  if (!shown_) {
    out += "\x1b[0;" + colour_parameters(palette[0], 0, depth, true) + "m\x1b[2J";
    for (int quarter = 0; quarter < 4; ++quarter) out += quarter_cells(quarter);
    out += reset_attributes;
  }
  shown_ = true;
  ++frames_since_whole_;
  if (changed) out += frame_choices();
  return out;
}

std::string KittyPlaceholderRenderer::quarter_cells(int quarter) const {
  const int columns = layout_.columns / 2;
  const int rows = layout_.rows / 2;
  std::string out = "\x1b[38;5;" + std::to_string(id_of(quarter)) + 'm';
  const int first_column = layout_.left + (quarter % 2) * columns;
  const int first_row = layout_.top + (quarter / 2) * rows;
  for (int row = 0; row < rows; ++row) {
    move_to(out, first_row + row, first_column);
    for (int column = 0; column < columns; ++column) append_placeholder(out, row, column);
  }
  return out;
}

}  // namespace tival::platform::terminal
