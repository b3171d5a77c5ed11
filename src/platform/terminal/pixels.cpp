#include "platform/terminal/pixels.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <optional>

extern char** environ;

namespace tival::platform::terminal {
namespace {

// A terminal that chafa's database knows to speak each protocol, for a forced choice
// on a terminal the database does not recognise.
const char* model_terminal(Renderer renderer) {
  switch (renderer) {
    case Renderer::Kitty: return "TERM=xterm-kitty";
    case Renderer::Sixel: return "TERM=mlterm";
    case Renderer::Iterm2: return "TERM_PROGRAM=iTerm.app";
    case Renderer::Blocks: break;
  }
  return "TERM=xterm-256color";
}

ChafaPixelMode pixel_mode(Renderer renderer) {
  switch (renderer) {
    case Renderer::Kitty: return CHAFA_PIXEL_MODE_KITTY;
    case Renderer::Sixel: return CHAFA_PIXEL_MODE_SIXELS;
    case Renderer::Iterm2: return CHAFA_PIXEL_MODE_ITERM2;
    case Renderer::Blocks: break;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

// Terminals known by their TERM to speak an image protocol, for one that answers no
// question.
struct KnownTerminal {
  std::string_view term;
  Renderer renderer;
};
constexpr std::array<KnownTerminal, 6> known_terminals{{{"xterm-kitty", Renderer::Kitty},
                                                        {"xterm-ghostty", Renderer::Kitty},
                                                        {"mlterm", Renderer::Sixel},
                                                        {"foot", Renderer::Sixel},
                                                        {"foot-extra", Renderer::Sixel},
                                                        {"contour", Renderer::Sixel}}};

std::optional<Renderer> forced_renderer(const Environment& environment) {
  const std::string forced = environment("TIVAL_TERMINAL_GRAPHICS").value_or("");
  if (forced == "blocks") return Renderer::Blocks;
  if (forced == "kitty") return Renderer::Kitty;
  if (forced == "sixel") return Renderer::Sixel;
  if (forced == "iterm2") return Renderer::Iterm2;
  return std::nullopt;
}

bool names_iterm2(const Environment& environment) {
  return environment("TERM_PROGRAM").value_or("") == "iTerm.app" ||
         environment("LC_TERMINAL").value_or("") == "iTerm2";
}

// Kitty keeps every image sent; the one shown before is deleted with the new one.
constexpr std::string_view kitty_delete_all = "\x1b_Ga=d\x1b\\";

}  // namespace

bool inside_multiplexer(const Environment& environment) {
  const std::string term = environment("TERM").value_or("");
  return environment("TMUX").has_value() || environment("STY").has_value() ||
         term.starts_with("screen") || term.starts_with("tmux");
}

std::string terminal_questions(const Environment& environment, bool cell_pixels_known) {
  const std::optional<Renderer> forced = forced_renderer(environment);
  if (forced == Renderer::Blocks) return {};
  if (!forced && inside_multiplexer(environment)) return {};
  if (environment("TERM").value_or("").starts_with("linux")) return {};
  std::string questions;
  if (!forced) questions += kitty_graphics_query;
  if (!cell_pixels_known) questions += cell_size_query;
  questions += device_attributes_query;
  return questions;
}

Renderer choose_renderer(const Environment& environment, const TerminalAnswers& answers,
                         bool cell_pixels_known) {
  if (const auto forced = forced_renderer(environment)) return *forced;
  if (inside_multiplexer(environment) || !cell_pixels_known) return Renderer::Blocks;
  if (answers.kitty_graphics) return Renderer::Kitty;
  if (answers.sixel) return Renderer::Sixel;
  if (names_iterm2(environment)) return Renderer::Iterm2;
  if (answers.device_attributes) return Renderer::Blocks;
  const std::string term = environment("TERM").value_or("");
  for (const KnownTerminal& known : known_terminals) {
    if (term == known.term) return known.renderer;
  }
  return Renderer::Blocks;
}

std::vector<std::uint8_t> scale_frame(const Frame& frame, const Palette& palette, int width_px,
                                      int height_px) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width_px) * height_px * 4);
  for (int y = 0; y < height_px; ++y) {
    const int source_y = y * graphics_height_px / height_px;
    for (int x = 0; x < width_px; ++x) {
      const Rgb colour =
          palette[frame[source_y * graphics_width_px + x * graphics_width_px / width_px] & 0x0F];
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width_px + x) * 4];
      out[0] = colour.red;
      out[1] = colour.green;
      out[2] = colour.blue;
      out[3] = 255;
    }
  }
  return rgba;
}

struct PixelEncoder::State {
  ChafaTermInfo* info = nullptr;
};

PixelEncoder::PixelEncoder(Renderer renderer)
    : renderer_(renderer), state_(std::make_unique<State>()) {
  ChafaTermDb* db = chafa_term_db_get_default();
  state_->info = chafa_term_db_detect(db, environ);
  if (!chafa_term_info_have_seq(state_->info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) &&
      !chafa_term_info_have_seq(state_->info, CHAFA_TERM_SEQ_BEGIN_SIXELS) &&
      !chafa_term_info_have_seq(state_->info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    // Forced on a terminal the database does not know: borrow a known one's sequences.
    char* model[] = {const_cast<char*>(model_terminal(renderer)), nullptr};
    ChafaTermInfo* known = chafa_term_db_detect(db, model);
    chafa_term_info_supplement(state_->info, known);
    chafa_term_info_unref(known);
  }
}

PixelEncoder::~PixelEncoder() {
  if (state_->info != nullptr) chafa_term_info_unref(state_->info);
}

std::string PixelEncoder::encode(const Frame& frame, const Palette& palette, BlockLayout layout,
                                 TerminalSize size) {
  const int cell_w = size.cell_width_px > 0 ? size.cell_width_px : 8;
  const int cell_h = size.cell_height_px > 0 ? size.cell_height_px : 16;
  // The largest 4:3 picture in whole device pixels within the layout's cells.
  const int room_w = static_cast<int>(
      std::min<long long>(static_cast<long long>(layout.columns) * cell_w, max_picture_px));
  const int room_h = static_cast<int>(
      std::min<long long>(static_cast<long long>(layout.rows) * cell_h, max_picture_px));
  int width_px = std::min(room_w, room_h * 4 / 3);
  // A width in whole multiples of 320 gives every screen pixel the same width.
  if (width_px >= 320) width_px -= width_px % 320;
  const int height_px = width_px * 3 / 4;
  if (width_px <= 0 || height_px <= 0) return {};
  const std::vector<std::uint8_t> rgba = scale_frame(frame, palette, width_px, height_px);

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config,
                                   std::max(1, (width_px + cell_w - 1) / cell_w),
                                   std::max(1, (height_px + cell_h - 1) / cell_h));
  chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);
  chafa_canvas_config_set_pixel_mode(config, pixel_mode(renderer_));
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(
      canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width_px, height_px, width_px * 4);
  GString* printed = chafa_canvas_print(canvas, state_->info);

  std::string out(synchronized_begin);
  if (renderer_ == Renderer::Kitty) out += kitty_delete_all;
  const int used_columns = (width_px + cell_w - 1) / cell_w;
  const int used_rows = (height_px + cell_h - 1) / cell_h;
  out += "\x1b[" + std::to_string(layout.top + (layout.rows - used_rows) / 2 + 1) + ';' +
         std::to_string(layout.left + (layout.columns - used_columns) / 2 + 1) + 'H';
  out.append(printed->str, printed->len);
  out += "\x1b[0m";
  out += synchronized_end;
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  return out;
}

}  // namespace tival::platform::terminal
