#include "support/fake_platform.h"

#include <algorithm>

#include "services/errors.h"
#include "services/numeric.h"
#include "services/start_up.h"
#include "show/show.h"

namespace tival::testing {
namespace {

std::string folded(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return result;
}

class FakeFile final : public platform::File {
 public:
  FakeFile(FakeFileSystem& owner, const FakeFileEntry& entry) : owner_(owner), entry_(entry) {
    ++owner_.open_handles;
  }
  FakeFile(const FakeFile&) = delete;
  FakeFile& operator=(const FakeFile&) = delete;
  ~FakeFile() override { close(); }

  std::variant<std::size_t, platform::FileError> read(std::span<std::uint8_t> buffer) override {
    ++owner_.read_requests;
    ++reads_;
    if (entry_.read_error && entry_.read_error_on == reads_) return *entry_.read_error;
    const std::size_t count = std::min(buffer.size(), entry_.bytes.size() - position_);
    std::copy_n(
        entry_.bytes.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    return count;
  }

  std::optional<platform::FileError> close() override {
    if (closed_) return std::nullopt;
    closed_ = true;
    --owner_.open_handles;
    return entry_.close_error;
  }

 private:
  FakeFileSystem& owner_;
  FakeFileEntry entry_;  // a copy: replacing the file later does not change this one
  std::size_t position_ = 0;
  int reads_ = 0;
  bool closed_ = false;
};

}  // namespace

void FakeDisplay::show_graphics() {
  shown = Shown::Graphics;
  events.emplace_back("graphics");
}

void FakeDisplay::show_text(int columns, int rows) {
  shown = Shown::Text;
  text_columns = columns;
  text_rows = rows;
  cells.assign(static_cast<std::size_t>(columns * rows), platform::TextCell{});
  events.push_back("text " + std::to_string(columns) + "x" + std::to_string(rows));
}

void FakeDisplay::present_graphics(const platform::Frame& frame, const platform::Palette&) {
  frames.push_back(frame);
}

void FakeDisplay::present_text(const platform::TextScreen& screen) {
  cells.assign(screen.cells.begin(), screen.cells.end());
  cursor_row = screen.cursor_row;
  cursor_column = screen.cursor_column;
  ++text_presents;
}

void FakeDisplay::restore_start_state() {
  ++restores;
  start_mode_set_again = shown != Shown::Text || text_columns != 80 || text_rows != 25;
  if (start_mode_set_again) {
    show_text(80, 25);
    cursor_row = 1;
    cursor_column = 1;
  }
  shown = Shown::StartUpText;
  cursor_shown = true;
  events.emplace_back("restore");
}

std::optional<platform::KeyStroke> FakeKeyboard::take_key() {
  ++takes;
  if (on_take) on_take(takes);
  if (waiting.empty()) return std::nullopt;
  const platform::KeyStroke key = waiting.front();
  waiting.pop_front();
  return key;
}

void FakeKeyboard::discard_keys() {
  ++discards;
  waiting.clear();
}

platform::KeyStroke FakeKeyboard::wait_key() {
  ++waits;
  std::deque<platform::KeyStroke>& from = waiting.empty() ? struck_later : waiting;
  if (from.empty()) return platform::KeyStroke{'\r', 0x1C, false};
  const platform::KeyStroke key = from.front();
  from.pop_front();
  return key;
}

std::int64_t FakeClock::at(int hours, int minutes, int seconds, int hundredths) {
  return (((hours * 60LL + minutes) * 60LL + seconds) * 100LL + hundredths) * 10'000LL;
}

platform::TimeOfDay FakeClock::now() {
  ++readings;
  if (log_readings) reading_times_us.push_back(time_us);
  if (on_read) on_read(time_us);
  constexpr std::int64_t day_us = 86'400LL * 1'000'000LL;
  std::int64_t shown_us = time_us % day_us;
  if (tick_us > 0) shown_us -= shown_us % tick_us;
  time_us += read_step_us;
  const std::int64_t hundredths = shown_us / 10'000;
  return platform::TimeOfDay{static_cast<int>(hundredths / 360'000),
                             static_cast<int>(hundredths / 6'000 % 60),
                             static_cast<int>(hundredths / 100 % 60),
                             static_cast<int>(hundredths % 100)};
}

void FakeClock::idle(int max_ms) {
  ++idles;
  time_us += max_ms * 1'000LL;
  idled_us += max_ms * 1'000LL;
}

std::variant<std::unique_ptr<platform::File>, platform::FileError> FakeFileSystem::open_read(
    std::string_view path) {
  opened.emplace_back(path);
  const auto found = std::find_if(files.begin(), files.end(), [&](const auto& file) {
    return folded(file.first) == folded(path);
  });
  if (found == files.end()) return platform::FileError::FileNotFound;
  if (found->second.open_error) return *found->second.open_error;
  return std::make_unique<FakeFile>(*this, found->second);
}

void FakeFileSystem::put(const std::string& path, std::vector<std::uint8_t> bytes) {
  files[path] = FakeFileEntry{std::move(bytes), std::nullopt, std::nullopt, 1, std::nullopt};
}

void FakeFileSystem::remove(const std::string& path) { files.erase(path); }

platform::InputByte FakeStreams::read_input_byte() {
  if (input.empty()) {
    return platform::InputByte{
        input_ends ? platform::InputByteKind::End : platform::InputByteKind::NoneWaiting, 0};
  }
  const std::uint8_t byte = input.front();
  input.pop_front();
  return platform::InputByte{platform::InputByteKind::Byte, byte};
}

void FakeStreams::write_output(std::string_view bytes) {
  if (on_write) on_write();
  output.append(bytes);
  ++output_writes;
}

void FakePlatform::reset() {
  display = FakeDisplay{};
  keyboard = FakeKeyboard{};
  clock = FakeClock{};
  files = FakeFileSystem{};
  streams = FakeStreams{};
  os = FakeOperatingSystem{};
}

void FakePlatform::install() {
  platform::install(platform);
  services::reset_services_state();
  show::reset_system_state();
  services::set_up_arithmetic();
}

}  // namespace tival::testing
