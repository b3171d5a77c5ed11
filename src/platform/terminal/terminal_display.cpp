#include "platform/terminal/terminal_display.h"

#include <unistd.h>

#include <algorithm>

#include "platform/terminal/escapes.h"
#include "platform/terminal/renderer_choice.h"

namespace tival::platform::terminal {
namespace {

// Written when the process stops or ends by a signal in the middle of the show. CAN
// first: it cancels an escape sequence or image that a write left unfinished.
constexpr std::string_view crash_leave =
    Joined<cancel, reset_attributes, synchronized_end, wrap_on, alternate_screen_off, cursor_shown,
           sixel_cursor_right_off>::view;
constexpr std::string_view continue_enter = enter_graphics;
constexpr std::string_view text_stop_leave = Joined<cancel, reset_attributes, cursor_shown>::view;
constexpr std::string_view text_continue_enter = cursor_hidden;
// The text standard output wrote, written again from the top left over the picture.
constexpr std::string_view console_text_again =
    Joined<cursor_home, reset_attributes, wrap_on>::view;
// What the end writes last: the terminal's own attributes, wrap and cursor.
constexpr std::string_view terminal_as_found =
    Joined<reset_attributes, wrap_on, cursor_shown>::view;

}  // namespace

TerminalDisplay::TerminalDisplay(const Environment& environment, posix::SignalState& signals)
    : environment_(environment),
      glyphs_(locale_speaks_utf8(environment) ? BlockGlyphs::HalfBlocks : BlockGlyphs::Blanks),
      io_(
          signals, [this] { redraw(); }, [this] { follow_late_answers(); }),
      renderer_(make_renderer(Renderer::Blocks, glyphs_)),
      colours_(detect_colour_depth(environment)) {
  const auto term = environment("TERM");
  dumb_ = !term || term->empty() || *term == "dumb";
}

bool TerminalDisplay::write(std::string_view bytes) {
  if (io_.write_all(bytes)) return true;
  // The rest was given up: what the terminal shows is no longer known.
  renderer_->forget();
  text_.forget();
  return false;
}

std::string TerminalDisplay::questions() const {
  if (dumb_) return {};
  const bool cell_pixels_known = io_.size().cell_width_px > 0;
  // The colour questions first: the renderer's end with the device attributes, which
  // every terminal answers, so their answer comes last.
  const std::string renderer_questions = terminal_questions(environment_, cell_pixels_known);
  std::string questions = colour_questions(environment_) + renderer_questions;
  if (renderer_questions.empty() && !questions.empty()) questions += device_attributes_query;
  return questions;
}

void TerminalDisplay::ask_terminal() {
  if (inside_tmux(environment_) && !environment_("TIVAL_TERMINAL_GRAPHICS")) {
    // tmux answers the device attributes itself, before its terminal's answers come
    // through the passthrough: those, the kitty query's or the mode report asked after it,
    // or the end of the wait, end it. With the passthrough off nothing comes, and nothing
    // tmux answers itself tells that it is off.
    io_.ask(questions(), query_wait_ms, [](const TerminalAnswers& answers) {
      return answers.kitty_graphics || answers.mode_reported;
    });
  } else {
    io_.ask(questions(), query_wait_ms);
  }
  take_answers();
}

bool TerminalDisplay::take_answers() {
  const ColourDepth depth = colours_.depth();
  colours_.take(io_.answers());
  const Renderer chosen = renderer();
  if (chosen == chosen_) return colours_.depth() != depth;
  // Images the renderer left on the terminal go with it.
  if (shown_ == Shown::Graphics && entering_.empty()) write(renderer_->clear());
  renderer_ = make_renderer(chosen, glyphs_);
  chosen_ = chosen;
  return true;
}

Renderer TerminalDisplay::renderer() const {
  const Renderer chosen =
      choose_renderer(environment_, io_.answers(), io_.size().cell_width_px > 0);
  // Placeholders are UTF-8 text.
  if (chosen == Renderer::KittyPlaceholders && glyphs_ == BlockGlyphs::Blanks) {
    return Renderer::Blocks;
  }
  return chosen;
}

void TerminalDisplay::follow_late_answers() {
  if (take_answers()) {
    redraw();
  } else if (shown_ == Shown::Graphics) {
    graphics_pending_ = true;  // the terminal's colours may be set now
  }
}

TerminalProbe TerminalDisplay::probe() {
  TerminalProbe probe;
  probe.has_terminal = io_.is_open();
  probe.dumb = dumb_;
  probe.glyphs = glyphs_;
  if (!io_.enter_raw_mode(text_stop_leave, text_continue_enter)) return probe;
  probe.window = io_.size();
  probe.questions = questions();
  ask_terminal();
  probe.heard = io_.heard();
  probe.answers = io_.answers();
  probe.size = io_.size();
  probe.renderer = renderer();
  probe.depth = colours_.depth();
  io_.leave_raw_mode("");
  return probe;
}

void TerminalDisplay::record_start_state() {
  if (!io_.enter_raw_mode(text_stop_leave, text_continue_enter)) return;
  ask_terminal();
}

bool TerminalDisplay::can_show_graphics() { return io_.raw() && !dumb_; }

void TerminalDisplay::show_graphics() {
  // Written with the first picture, in the same write.
  entering_ = enter_graphics;
  shown_ = Shown::Graphics;
  console_text_.clear();
  frame_.fill(0);
  renderer_->forget();
  graphics_pending_ = true;
}

void TerminalDisplay::show_text(int columns, int rows) {
  flush();
  if (shown_ == Shown::Graphics) leave_graphics_screen();
  write(TextWriter::clearing);
  shown_ = Shown::Text;
  text_.start(columns, rows);
  io_.set_recovery(text_stop_leave, text_continue_enter);
}

void TerminalDisplay::leave_graphics_screen() {
  // Images kept by kitty go too.
  write(renderer_->clear() + std::string(leave_graphics) + colours_.leave());
}

void TerminalDisplay::publish_graphics_recovery() {
  // Images the terminal keeps go too.
  io_.set_recovery(std::string(crash_leave) + renderer_->clear() + colours_.leaving(),
                   std::string(continue_enter) + colours_.entering());
}

void TerminalDisplay::present_graphics(const Frame& frame, const Palette& palette) {
  // A frame like the one to be shown changes nothing on the terminal. A blink changes
  // one quarter: only the rows that differ are copied, and the renderer is told which.
  const ChangedQuarters changed = copy_changes(frame, frame_);
  bool any = palette != palette_;
  for (std::size_t quarter = 0; quarter < changed.size(); ++quarter) {
    any = any || changed[quarter];
    changed_[quarter] = changed_[quarter] || changed[quarter];
  }
  if (!any) return;
  palette_ = palette;
  graphics_pending_ = true;
}

void TerminalDisplay::flush() {
  if (shown_ == Shown::Graphics && graphics_pending_) draw_graphics();
}

void TerminalDisplay::before_console_output(std::string_view bytes) {
  if (shown_ != Shown::Graphics || !entering_.empty()) return;
  // A report and a prompt are a few lines; more than this is not kept for redraws.
  constexpr std::size_t kept_text_max = 4096;
  if (console_text_.size() + bytes.size() <= kept_text_max) console_text_ += bytes;
  if (!wrapping_ && write(wrap_on)) wrapping_ = true;
}

void TerminalDisplay::show_words(std::string_view line) {
  // Only where the end takes the screen away; elsewhere the line written after the end
  // is the one that stays.
  if (!restore_discards_screen() || !entering_.empty()) return;
  const std::string text = std::string(line) + "\r\n";
  before_console_output(text);
  write(text);
}

void TerminalDisplay::draw_graphics() {
  graphics_pending_ = false;
  const TerminalSize size = io_.size();
  const bool fits = renderer_->fits(size);
  // One write: the images kept by the terminal first, then the switch to the graphics
  // screen when it is still to come, the black around the picture on a fresh screen,
  // then the picture.
  std::string out = fits ? renderer_->prepare(frame_, palette_, size) : std::string();
  out += entering_;
  entering_.clear();
  if (wrapping_) out += wrap_off;
  wrapping_ = false;
  const std::string colours = colours_.enter(palette_);
  out += colours;
  if (!out.empty()) publish_graphics_recovery();
  if (!fits) {
    if (!showing_notice_) out += encode_too_small(size);
    showing_notice_ = true;
    renderer_->forget();
    write(out);
    return;
  }
  showing_notice_ = false;
  out += renderer_->draw(frame_, palette_, size, colours_.depth(), changed_);
  changed_ = {};
  write(out);
}

void TerminalDisplay::present_text(const TextScreen& screen) {
  text_.take(screen);
  draw_text();
}

void TerminalDisplay::draw_text() {
  if (write(text_.changes(io_.size(), colours_.depth()))) text_.written();
}

void TerminalDisplay::redraw() {
  if (shown_ == Shown::Graphics) {
    renderer_->forget();
    showing_notice_ = false;
    draw_graphics();
    // The text standard output wrote over the picture, from the top left, so it stays
    // readable after the picture is drawn anew.
    if (!console_text_.empty() && write(std::string(console_text_again) + console_text_)) {
      wrapping_ = true;
    }
  } else if (shown_ == Shown::Text) {
    write(TextWriter::redrawing);
    text_.forget();
    draw_text();
  }
}

void TerminalDisplay::bell() {
  flush();
  write(bel);
}

bool TerminalDisplay::restore_discards_screen() {
  if (!io_.raw() || shown_ != Shown::Graphics) return false;
  // Only what standard output wrote onto this very terminal, the controlling one, goes
  // with its alternate screen.
  const pid_t session = ::tcgetsid(STDOUT_FILENO);
  return session != -1 && session == ::getsid(0);
}

void TerminalDisplay::restore_start_state() {
  if (!io_.raw()) return;
  std::string out;
  if (shown_ == Shown::Graphics && entering_.empty()) {
    // The start-up text screen comes back: the shell's screen as it was.
    out += renderer_->clear();
    out += leave_graphics;
    out += colours_.leave();
  } else if (shown_ == Shown::Text) {
    out += text_.leave(io_.size());
  }
  out += terminal_as_found;
  io_.leave_raw_mode(out);
  shown_ = Shown::StartUp;
}

}  // namespace tival::platform::terminal
