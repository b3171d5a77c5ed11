// The show recorded on the recording platform, as frames with their times on screen.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "gif.h"
#include "platform/record/record_platform.h"

namespace tival::pic {

struct ShowRecording {
  std::vector<platform::record::RecordedFrame> presented;  // every frame, as presented
  std::vector<TimedFrame> frames;  // those that stood for some time, in order
  std::int64_t show_ms = 0;        // from the start to the end of the graphics screen
  int blinks = 0;                  // the blinks that ran to their end
};

// The screens in the order shown, each with the hundredths it stood: a screen replaced
// at the same moment was never seen and is left out; one that did not change is merged
// into the one before. The frames point into presented.
std::vector<TimedFrame> timed_frames(const std::vector<platform::record::RecordedFrame>& presented,
                                     std::int64_t end_ms);

// An error the show met: the file it concerns (empty when none) and the show's message.
struct RecordFailure {
  std::string file;
  std::string message;
};

// Runs the real show, from start-up, on a recording platform: the picture files are
// those of the current directory.
std::variant<ShowRecording, RecordFailure> record_show(platform::record::StopRule rule);

}  // namespace tival::pic
