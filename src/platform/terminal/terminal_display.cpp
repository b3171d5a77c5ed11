#include "platform/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/posix/signals.h"
#include "platform/posix/terminal_writes.h"

namespace tival::platform::terminal {
namespace {

// Written when the process stops or ends by a signal in the middle of the show. CAN
// first: it cancels an escape sequence or image that a write left unfinished.
constexpr std::string_view crash_leave =
    "\x18\x1b[0m\x1b[?2026l\x1b[?7h\x1b[?1049l\x1b[?25h\x1b[?8452l";
constexpr std::string_view continue_enter = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view text_stop_leave = "\x18\x1b[0m\x1b[?25h";
constexpr std::string_view text_continue_enter = "\x1b[?25l";

// The longest the end spends writing to a terminal that does not read.
constexpr long long restore_write_ms = 50;

termios raw_settings(termios settings) {
  // Keys as they are struck: no line editing, no echo, Enter as 13. ISIG and IXON are
  // the break setting, which the operating system part switches.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

TerminalDisplay::TerminalDisplay(const Environment& environment) : environment_(environment) {
  const auto term = environment("TERM");
  dumb_ = !term || term->empty() || *term == "dumb";
  // Our own open file description of the terminal, so non-blocking writes leave the
  // shell's descriptors as they are.
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  depth_ = detect_colour_depth(environment);
}

TerminalDisplay::~TerminalDisplay() {
  posix::clear_terminal_recovery();
  if (fd_ >= 0) ::close(fd_);
}

bool TerminalDisplay::write_all(std::string_view bytes) {
  if (fd_ < 0 || bytes.empty()) return true;
  posix::begin_terminal_write();
  const bool whole = posix::write_unless_ending(fd_, bytes, posix::process_signals());
  posix::end_terminal_write();
  if (!whole) {
    // The rest of the frame is given up: what the terminal shows is no longer known.
    cut_short_ = true;
    forget_shown_picture();
    shown_cells_.clear();
  }
  return whole;
}

void TerminalDisplay::write_restore(std::string_view bytes) {
  if (fd_ < 0) return;
  // An escape sequence or image cut short would swallow the restore: CAN cancels it.
  const std::string out = (cut_short_ ? std::string("\x18") : std::string()) + std::string(bytes);
  posix::write_until(fd_, out, posix::monotonic_ms() + restore_write_ms);
}

void TerminalDisplay::read_size() {
  winsize window{};
  if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
      window.ws_row > 0) {
    size_ = TerminalSize{window.ws_col, window.ws_row, 0, 0};
    if (window.ws_xpixel > 0 && window.ws_ypixel > 0) {
      size_.cell_width_px = window.ws_xpixel / window.ws_col;
      size_.cell_height_px = window.ws_ypixel / window.ws_row;
    } else if (decoder_.answers().cell_width_px > 0) {
      size_.cell_width_px = decoder_.answers().cell_width_px;
      size_.cell_height_px = decoder_.answers().cell_height_px;
    }
  }
}

void TerminalDisplay::ask_terminal() {
  const std::string questions = terminal_questions(environment_, size_.cell_width_px > 0);
  if (dumb_ || questions.empty()) return;
  write_all(questions);
  // The answers come through the key decoder, which keeps the keys typed meanwhile.
  const long long deadline = posix::monotonic_ms() + query_wait_ms;
  while (!decoder_.answers().device_attributes && !gone_) {
    const long long left = deadline - posix::monotonic_ms();
    if (left <= 0) break;
    pollfd input{fd_, POLLIN, 0};
    if (::poll(&input, 1, static_cast<int>(left)) > 0) read_input();
  }
  read_size();
}

void TerminalDisplay::record_start_state() {
  if (fd_ < 0 || ::tcgetattr(fd_, &original_) != 0) return;
  recorded_ = true;
  read_size();
  const termios raw = raw_settings(original_);
  // Published before the terminal is changed at all, so a signal from here on finds it.
  posix::set_terminal_recovery(fd_, original_, text_stop_leave, text_continue_enter);
  ::tcsetattr(fd_, TCSANOW, &raw);
  ask_terminal();
  renderer_ = choose_renderer(environment_, decoder_.answers(), size_.cell_width_px > 0);
  if (renderer_ != Renderer::Blocks) pixels_ = std::make_unique<PixelRenderer>(renderer_);
}

bool TerminalDisplay::can_show_graphics() { return recorded_ && !dumb_; }

void TerminalDisplay::show_graphics() {
  // Written with the first picture, in the same write.
  entering_ = enter_graphics;
  shown_ = Shown::Graphics;
  console_text_.clear();
  frame_.fill(0);
  forget_shown_picture();
  graphics_pending_ = true;
}

void TerminalDisplay::show_text(int columns, int rows) {
  flush();
  if (shown_ == Shown::Graphics) leave_graphics_screen();
  write_all("\x1b[0m\x1b[?25l\x1b[2J\x1b[H");
  shown_ = Shown::Text;
  text_columns_ = columns;
  text_rows_ = rows;
  text_cells_.assign(static_cast<std::size_t>(columns * rows), TextCell{});
  shown_cells_ = text_cells_;
  shown_columns_ = columns;
  posix::set_terminal_recovery(fd_, original_, text_stop_leave, text_continue_enter);
}

void TerminalDisplay::leave_graphics_screen() {
  // Images kept by kitty go too.
  write_all(pixels_ ? pixels_->clear() + std::string(leave_graphics) : std::string(leave_graphics));
}

void TerminalDisplay::forget_shown_picture() {
  blocks_.reset();
  if (pixels_) pixels_->forget();
}

void TerminalDisplay::present_graphics(const Frame& frame, const Palette& palette) {
  // A frame like the one to be shown changes nothing on the terminal.
  if (frame == frame_ && palette == palette_) return;
  frame_ = frame;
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
  if (!wrapping_ && write_all("\x1b[?7h")) wrapping_ = true;
}

void TerminalDisplay::draw_graphics() {
  graphics_pending_ = false;
  // One write: the switch to the graphics screen when it is still to come, the black
  // around the picture on a fresh screen, then the picture.
  std::string out = std::move(entering_);
  entering_.clear();
  if (wrapping_) out += "\x1b[?7l";
  wrapping_ = false;
  if (!out.empty()) posix::set_terminal_recovery(fd_, original_, crash_leave, continue_enter);
  const BlockLayout layout = block_layout(size_);
  if (layout != layout_) forget_shown_picture();
  layout_ = layout;
  if (pixels_ ? !pixels_->layout_for(size_).fits() : !layout.fits()) {
    if (!showing_notice_) out += encode_too_small(size_);
    showing_notice_ = true;
    forget_shown_picture();
    write_all(out);
    return;
  }
  showing_notice_ = false;
  if (pixels_) {
    out += pixels_->draw(frame_, palette_, size_, depth_);
    if (!write_all(out)) pixels_->forget();
    return;
  }
  const CachedCells& next = cells_for_frame(layout);
  out += change_to(next, layout);
  if (write_all(out)) blocks_ = next.cells;
}

const TerminalDisplay::CachedCells& TerminalDisplay::cells_for_frame(BlockLayout layout) {
  // The show alternates between a few frames (the wall, and the wall with one quarter
  // in its other frame): their cells are sampled once, not at every blink.
  const auto same = [&](const CachedCells& cached) {
    return cached.layout == layout && cached.palette == palette_ && cached.frame == frame_;
  };
  const auto found = std::find_if(cell_cache_.begin(), cell_cache_.end(), same);
  if (found != cell_cache_.end()) return *found;
  // A new frame takes the place of the oldest; entries never move, for a frame is large.
  CachedCells made{
      frame_,
      palette_,
      layout,
      std::make_shared<const std::vector<BlockCell>>(block_cells(frame_, palette_, layout))};
  if (cell_cache_.size() < cell_cache_size) {
    cell_cache_.push_back(std::move(made));
    return cell_cache_.back();
  }
  CachedCells& oldest = cell_cache_[next_cache_slot_];
  next_cache_slot_ = (next_cache_slot_ + 1) % cell_cache_size;
  oldest = std::move(made);
  return oldest;
}

const std::string& TerminalDisplay::change_to(const CachedCells& next, BlockLayout layout) {
  // Between the same two cached frames the output is the same every time.
  const auto same = [&](const CachedChange& change) {
    return change.from == blocks_ && change.to == next.cells;
  };
  auto found = std::find_if(change_cache_.begin(), change_cache_.end(), same);
  if (found == change_cache_.end()) {
    if (change_cache_.size() == change_cache_size) change_cache_.pop_back();
    static const std::vector<BlockCell> none;
    change_cache_.push_front(CachedChange{
        blocks_,
        next.cells,
        encode_blocks(blocks_ ? *blocks_ : none, *next.cells, layout, palette_, depth_)});
    return change_cache_.front().bytes;
  }
  std::rotate(change_cache_.begin(), found, found + 1);
  return change_cache_.front().bytes;
}

void TerminalDisplay::present_text(const TextScreen& screen) {
  text_cells_.assign(screen.cells.begin(), screen.cells.end());
  text_columns_ = screen.columns;
  text_rows_ = screen.rows;
  cursor_row_ = screen.cursor_row;
  cursor_column_ = screen.cursor_column;
  palette_ = *screen.palette;
  draw_text();
}

void TerminalDisplay::draw_text() {
  const TextScreen screen{
      text_columns_, text_rows_, text_cells_, cursor_row_, cursor_column_, &palette_};
  if (!write_all(encode_text(screen, shown_cells_, shown_columns_, size_, depth_))) return;
  shown_cells_ = text_cells_;
  shown_columns_ = text_columns_;
}

void TerminalDisplay::redraw() {
  if (shown_ == Shown::Graphics) {
    forget_shown_picture();
    showing_notice_ = false;
    draw_graphics();
    // The text standard output wrote over the picture, from the top left, so it stays
    // readable after the picture is drawn anew.
    if (!console_text_.empty() && write_all("\x1b[H\x1b[0m\x1b[?7h" + console_text_)) {
      wrapping_ = true;
    }
  } else if (shown_ == Shown::Text) {
    write_all("\x1b[0m\x1b[2J");
    shown_cells_.clear();
    draw_text();
  }
}

void TerminalDisplay::bell() {
  flush();
  write_all("\a");
}

bool TerminalDisplay::restore_discards_screen() {
  if (!recorded_ || shown_ != Shown::Graphics) return false;
  // Only what standard output wrote onto this very terminal, the controlling one, goes
  // with its alternate screen.
  const pid_t session = ::tcgetsid(STDOUT_FILENO);
  return session != -1 && session == ::getsid(0);
}

void TerminalDisplay::restore_start_state() {
  if (!recorded_) return;
  posix::clear_terminal_recovery();
  std::string out;
  if (shown_ == Shown::Graphics && entering_.empty()) {
    // The start-up text screen comes back: the shell's screen as it was.
    if (pixels_) out += pixels_->clear();
    out += leave_graphics;
  } else if (shown_ == Shown::Text) {
    if (text_columns_ != 80 || text_rows_ != 25) {
      out += "\x1b[0m\x1b[2J\x1b[H";
    } else {
      // On a terminal narrower than the text, the rows above the cursor may have wrapped.
      const TextScreen screen{
          text_columns_, text_rows_, text_cells_, cursor_row_, cursor_column_, &palette_};
      const auto starts = text_row_starts(screen, size_);
      const auto index = static_cast<std::size_t>(std::clamp(cursor_row_ - 1, 0, text_rows_));
      const int row = std::min(starts[std::min(index, starts.size() - 1)] + 1, size_.rows);
      out += "\x1b[0m\x1b[" + std::to_string(row) + ";" + std::to_string(cursor_column_) + "H";
    }
  }
  out += "\x1b[0m\x1b[?7h\x1b[?25h";
  write_restore(out);
  ::tcsetattr(fd_, TCSANOW, &original_);
  // Keys typed after the one that ended the show do not spill into the shell.
  ::tcflush(fd_, TCIFLUSH);
  shown_ = Shown::StartUp;
  recorded_ = false;
}

void TerminalDisplay::pump(long long wait_ns) {
  // What was drawn is on the terminal before the program waits or looks at input.
  flush();
  if (!recorded_) {
    if (wait_ns > 0) clock_.idle(static_cast<int>((wait_ns + 999'999) / 1'000'000));
    return;
  }
  if (decoder_.has_partial()) {
    const long long left_ms = partial_since_ms_ + escape_wait_ms - posix::monotonic_ms();
    if (left_ms <= 0) {
      // The waiting bytes are a key now (a lone Escape): nothing more to wait for.
      decoder_.flush();
      wait_ns = 0;
    } else if (wait_ns < 0 || wait_ns > left_ms * 1'000'000) {
      wait_ns = left_ms * 1'000'000;
    }
  }
  // A signal whose byte an earlier wait took is followed without waiting.
  if (posix::signal_flags_pending()) wait_ns = 0;
  const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000LL),
                         static_cast<long>(wait_ns % 1'000'000'000LL)};
  pollfd fds[2] = {{fd_, POLLIN, 0}, {posix::signal_wake_fd(), POLLIN, 0}};
  const int ready = ::ppoll(fds, fds[1].fd >= 0 ? 2 : 1, wait_ns < 0 ? nullptr : &timeout, nullptr);
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_input();
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) posix::drain_signal_wake();
  follow_terminal();
}

void TerminalDisplay::read_input() {
  char buffer[256];
  const ssize_t count = ::read(fd_, buffer, sizeof buffer);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) gone_ = true;
  if (count > 0) {
    const bool had_partial = decoder_.has_partial();
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
    if (decoder_.has_partial() && !had_partial) partial_since_ms_ = posix::monotonic_ms();
  }
}

void TerminalDisplay::follow_terminal() {
  const bool continued = posix::take_continued();
  if (!posix::take_resized() && !continued) return;
  const TerminalSize before = size_;
  read_size();
  // After a continue the screen was the shell's; a resize to the same size changes
  // nothing on it.
  if (continued || size_ != before) redraw();
}

std::optional<KeyStroke> TerminalDisplay::take_key() {
  if (!gone_) pump(0);
  return decoder_.next();
}

void TerminalDisplay::discard_keys() {
  pump(0);
  decoder_.clear();
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

KeyStroke TerminalDisplay::wait_key() {
  for (;;) {
    if (const auto key = decoder_.next()) return *key;
    // Nothing will ever come from a terminal that is gone or a program asked to end.
    if (!recorded_ || gone_ || posix::termination_requested()) return KeyStroke{'\r', 0x1C, false};
    pump(-1);
  }
}

void TerminalDisplay::idle(int max_ms) {
  if (gone_) {
    flush();
    clock_.idle(max_ms);
  } else {
    pump(max_ms > 0 ? posix::idle_ns(max_ms) : 0);
  }
}

}  // namespace tival::platform::terminal
