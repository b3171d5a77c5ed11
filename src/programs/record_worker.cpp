// The web page's recorder: the recording run compiled for a worker, which the page asks
// for a GIF of the show on its four picture files (record_worker_pre.js carries the
// messages). The same run as tival-pic record, at its default scale.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "programs/record_run.h"

namespace {

constexpr std::size_t page_scale = 2;  // tival-pic record's default

std::vector<std::uint8_t> gif;
std::string failure;

}  // namespace

extern "C" {

// Records the show on the picture files of the current directory until the given
// number of blinks has ended; 1 when the GIF is ready, 0 when tival_record_error says
// why there is none.
EMSCRIPTEN_KEEPALIVE int tival_record(int blinks) {
  gif.clear();
  failure.clear();
  try {
    auto result = tival::programs::record_show(
        tival::platform::record::StopRule{blinks, std::nullopt}, page_scale);
    if (auto* failed = std::get_if<tival::programs::RecordFailure>(&result)) {
      failure = failed->file.empty() ? failed->message : failed->file + ": " + failed->message;
      return 0;
    }
    gif = std::move(std::get<tival::programs::Recording>(result).gif);
    return 1;
  } catch (const std::exception& error) {
    failure = std::string("the recording failed: ") + error.what();
    return 0;
  }
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tival_record_gif() { return gif.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t tival_record_gif_size() { return gif.size(); }
EMSCRIPTEN_KEEPALIVE const char* tival_record_error() { return failure.c_str(); }

// The GIF's memory back, once the page has its copy.
EMSCRIPTEN_KEEPALIVE void tival_record_release() { std::vector<std::uint8_t>().swap(gif); }
}
