#include "platform/record/record_platform.h"

#include <algorithm>

namespace tival::platform::record {
namespace {

constexpr std::int64_t ms_per_hundredth = 10;
constexpr std::int64_t ms_per_day = 24LL * 60 * 60 * 1000;

}  // namespace

TimeOfDay RecordingClock::now() {
  const std::int64_t hundredths = (start_ms + elapsed_ms_) % ms_per_day / ms_per_hundredth;
  return TimeOfDay{static_cast<int>(hundredths / 360'000),
                   static_cast<int>(hundredths / 6'000 % 60),
                   static_cast<int>(hundredths / 100 % 60),
                   static_cast<int>(hundredths % 100)};
}

void RecordingClock::idle(int max_ms) {
  if (max_ms <= 0) return;
  const std::int64_t to_next_hundredth =
      ms_per_hundredth - (start_ms + elapsed_ms_) % ms_per_hundredth;
  elapsed_ms_ += std::min<std::int64_t>(max_ms, to_next_hundredth);
}

std::optional<KeyStroke> RecordingKeyboard::take_key() {
  ++polls_;
  if (struck_) return std::nullopt;
  const bool long_enough =
      rule_.seconds ? clock_.elapsed_ms() >= *rule_.seconds * 1000 : polls_ > rule_.blinks;
  if (!long_enough) return std::nullopt;
  struck_ = true;
  return space;
}

void RecordingDisplay::show_text(int /*columns*/, int /*rows*/) { leave_graphics(); }

void RecordingDisplay::present_graphics(const Frame& frame, const Palette& palette) {
  sink_.present(clock_.elapsed_ms(), frame, palette);
}

void RecordingDisplay::leave_graphics() {
  if (graphics_shown_ && !ended_ms_) ended_ms_ = clock_.elapsed_ms();
}

std::variant<std::unique_ptr<File>, FileError> RecordingFiles::open_read(std::string_view path) {
  last_path_ = std::string(path);
  return files_.open_read(path);
}

}  // namespace tival::platform::record
