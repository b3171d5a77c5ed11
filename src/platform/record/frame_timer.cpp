/*
 * Each presentation closes the one before it: settle() measures how long the pending frame stood,
 * then drops it, adds its time to an equal held screen, or sends the held screen to the sink and
 * holds the pending one instead.
 */
#include "platform/record/frame_timer.h"

#include <utility>

namespace tival::platform::record {
namespace {

constexpr std::int64_t ms_per_hundredth = 10;

}  // namespace

FrameTimer::FrameTimer(ScreenSink& out) : out_(out) {}

void FrameTimer::present(std::int64_t time_ms, const Frame& frame, const Palette& palette) {
  settle(time_ms);
  if (!pending_) pending_ = std::make_unique<Screen>();
  pending_->pixels = frame;
  pending_->palette = palette;
  pending_ms_ = time_ms;
}

void FrameTimer::finish(std::int64_t end_ms) {
  settle(end_ms);
  if (held_ && held_cs_ > 0) {
    out_.add(held_->pixels, held_->palette, held_cs_);
    ++screens_;
  }
  // With nothing held or pending, a second finish() adds no screen.
  held_.reset();
  held_cs_ = 0;
}

void FrameTimer::settle(std::int64_t time_ms) {
  if (!pending_) return;
  // Whole hundredths on the clock between the two moments, as a viewer saw them.
  const std::int64_t stood = time_ms / ms_per_hundredth - pending_ms_ / ms_per_hundredth;
  // From 1012 to 1019 ms gives 101 - 101 = 0 and the frame is dropped; 1019 to 1021 gives 102 -
  // 101 = 1.
  if (stood <= 0) {
    pending_.reset();
    return;
  }
  const auto stood_cs = static_cast<std::uint32_t>(stood);
  if (held_ && held_->pixels == pending_->pixels && held_->palette == pending_->palette) {
    held_cs_ += stood_cs;
    pending_.reset();
    return;
  }
  if (held_) {
    out_.add(held_->pixels, held_->palette, held_cs_);
    ++screens_;
  }
  // The pending frame becomes the held one.
  std::swap(held_, pending_);
  held_cs_ = stood_cs;
  pending_.reset();
}

}  // namespace tival::platform::record
