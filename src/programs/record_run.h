// The recording run: the real show, from start-up, on the recording platform, made into
// an animated GIF as it is presented. Used by tival-pic record and the web page's worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/record/record_platform.h"

namespace tival::programs {

struct Recording {
  std::vector<std::uint8_t> gif;
  std::int64_t show_ms = 0;  // from the start to the end of the graphics screen
  int blinks = 0;            // the blinks that ran to their end
  std::size_t screens = 0;   // the GIF's screens, each shown for its time
};

// An error the show met: the file it concerns (empty when none), the show's message and
// its line of plain words on what went wrong and what to do (empty when it has none).
struct RecordFailure {
  std::string file;
  std::string message;
  std::string hint;
};

// Runs the show on the picture files of the current directory until the rule strikes
// its key; every pixel of the GIF is `scale` wide and 1.2 * scale tall.
std::variant<Recording, RecordFailure> record_show(platform::record::StopRule rule,
                                                   std::size_t scale);

}  // namespace tival::programs
