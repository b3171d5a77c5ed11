// From frames presented at moments to screens that stood for a time: what a recording
// shows.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "platform/record/record_platform.h"

namespace tival::platform::record {

// Where the screens go, in the order shown, each with the hundredths it stood. The
// frame and palette are the caller's and live only for the call.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  virtual void add(const Frame& frame, const Palette& palette, std::uint32_t delay_cs) = 0;

 protected:
  ScreenSink() = default;
  ScreenSink(const ScreenSink&) = default;
  ScreenSink& operator=(const ScreenSink&) = default;
};

// Turns presentations into screens as they come, holding two frames at most: a frame
// replaced within the same hundredth was never seen and is left out; one equal to the
// screen before (pixels and palette) lengthens it. A screen is handed on once the next
// different one has stood, or at finish().
class FrameTimer final : public FrameSink {
 public:
  explicit FrameTimer(ScreenSink& out);
  void present(std::int64_t time_ms, const Frame& frame, const Palette& palette) override;
  // The last frame presented stood until end_ms; every screen held is handed on.
  void finish(std::int64_t end_ms);
  // The screens handed on so far.
  [[nodiscard]] std::size_t screens() const { return screens_; }

 private:
  struct Screen {
    Frame pixels{};
    Palette palette{};
  };
  // The pending frame stood until time_ms: it becomes part of the held screen or is
  // handed on later in its place.
  void settle(std::int64_t time_ms);

  ScreenSink& out_;
  std::unique_ptr<Screen> pending_;  // presented last, its end not yet known
  std::int64_t pending_ms_ = 0;
  std::unique_ptr<Screen> held_;  // stood for held_cs_, may stand longer
  std::uint32_t held_cs_ = 0;
  std::size_t screens_ = 0;
};

}  // namespace tival::platform::record
