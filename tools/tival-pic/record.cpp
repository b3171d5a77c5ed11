/*
 * Runs the show on a recording platform and turns what it presented into timed pictures.
 * record_show installs the platform, runs start-up until SystemExit, and returns a failure for an
 * error key or nonzero status. Otherwise timed_frames works out how long each screen stood.
 */
#include "record.h"

#include "services/errors.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"

namespace tival::pic {

std::vector<TimedFrame> timed_frames(const std::vector<platform::record::RecordedFrame>& presented,
                                     std::int64_t end_ms) {
  constexpr std::int64_t ms_per_hundredth = 10;
  std::vector<TimedFrame> frames;
  for (std::size_t i = 0; i < presented.size(); ++i) {
    const std::int64_t from = presented[i].time_ms;
    const std::int64_t to = i + 1 < presented.size() ? presented[i + 1].time_ms : end_ms;
    // Both ends are rounded down before subtracting, so rounding does not build up: times 0, 15
    // and 30 ms give 1 and 2, adding up to 3.
    const auto delay_cs =
        static_cast<std::uint32_t>(to / ms_per_hundredth - from / ms_per_hundredth);
    if (delay_cs == 0) continue;
    if (!frames.empty() && *frames.back().pixels == presented[i].pixels) {
      frames.back().delay_cs += delay_cs;
    } else {
      frames.push_back(TimedFrame{&presented[i].pixels, delay_cs});
    }
  }
  return frames;
}

std::variant<ShowRecording, RecordFailure> record_show(platform::record::StopRule rule) {
  platform::record::RecordingPlatform recording(rule);
  platform::install(recording.platform);
  // The show ends only by leaving with SystemExit, after its termination has run.
  int status = 0;
  try {
    services::start_up(show::main_sequence, show::reset_system_state);
  } catch (const services::SystemExit& exit) {
    status = exit.status;
  }
  // Checked before the status, so an error key yields its own message, not just a number.
  if (const std::uint16_t key = services::error_key(); key != 0) {
    return RecordFailure{recording.files.last_path(), std::string(services::message_for_key(key))};
  }
  if (status != 0) return RecordFailure{"", "the show ended with status " + std::to_string(status)};
  const std::int64_t end_ms =
      recording.display.graphics_ended_ms().value_or(recording.clock.elapsed_ms());
  ShowRecording result;
  result.presented = recording.display.take_frames();
  // The frames point into result.presented, so it is filled first and must not be resized later;
  // moving the result keeps the pointers valid.
  result.frames = timed_frames(result.presented, end_ms);
  result.show_ms = end_ms;
  result.blinks = recording.keyboard.polls() - 1;
  if (result.frames.empty()) return RecordFailure{"", "the show presented no picture"};
  return result;
}

}  // namespace tival::pic
