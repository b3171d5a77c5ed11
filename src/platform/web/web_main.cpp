// The entry points the page calls: run the show, stop a running one. Each run has a
// platform of its own; the records of the system are reset by start-up.
#include <emscripten.h>

#include <memory>

#include "platform/web/web_platform.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"

namespace {

using tival::platform::web::StopRequest;
using tival::platform::web::WebBackends;

StopRequest stop_request;
std::unique_ptr<WebBackends> backends;

}  // namespace

extern "C" {

// Runs the show on the files of the current directory; the exit status when it ends.
EMSCRIPTEN_KEEPALIVE int tival_run() {
  stop_request.clear();
  backends = std::make_unique<WebBackends>(stop_request);
  tival::platform::install(backends->platform());
  try {
    tival::services::start_up(tival::show::main_sequence, tival::show::reset_system_state);
  } catch (const tival::services::SystemExit& exit) {
    return exit.status;
  }
}

// Ends a running show at its next wait or poll, as a normal end without the credits.
EMSCRIPTEN_KEEPALIVE void tival_stop() { stop_request.request(); }

}  // extern "C"
