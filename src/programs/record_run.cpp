#include "programs/record_run.h"

#include <memory>
#include <string_view>
#include <utility>

#include "platform/record/frame_timer.h"
#include "platform/record/gif_writer.h"
#include "services/errors.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"

namespace tival::programs {

std::variant<Recording, RecordFailure> record_show(platform::record::StopRule rule,
                                                   std::size_t scale) {
  // Each frame goes into the GIF as it is presented: only a few frames are ever held.
  auto gif = std::make_unique<platform::record::GifWriter>(scale);
  auto timer = std::make_unique<platform::record::FrameTimer>(*gif);
  auto recording = std::make_unique<platform::record::RecordingPlatform>(rule, *timer);
  platform::install(recording->platform);
  // The show ends only by leaving with SystemExit, after its termination has run.
  int status = 0;
  try {
    services::start_up(show::main_sequence, show::reset_system_state);
  } catch (const services::SystemExit& exit) {
    status = exit.status;
  }
  if (const std::uint16_t key = services::error_key(); key != 0) {
    // The show's line without its program's name: the tool says it under its own.
    std::string hint = services::error_hint();
    constexpr std::string_view show_name = "tival: ";
    if (hint.starts_with(show_name)) hint.erase(0, show_name.size());
    return RecordFailure{
        recording->files.last_path(), std::string(services::message_for_key(key)), std::move(hint)};
  }
  if (status != 0)
    return RecordFailure{"", "the show ended with status " + std::to_string(status), ""};
  const std::int64_t end_ms =
      recording->display.graphics_ended_ms().value_or(recording->clock.elapsed_ms());
  timer->finish(end_ms);
  if (timer->screens() == 0) return RecordFailure{"", "the show presented no picture", ""};
  Recording result;
  result.gif = gif->finish();
  result.show_ms = end_ms;
  result.blinks = recording->keyboard.polls() - 1;
  result.screens = timer->screens();
  return result;
}

}  // namespace tival::programs
