// tival: the picture show. Takes no arguments.
#include "platform/select.h"
#include "services/start_up.h"
#include "services/termination.h"
#include "show/show.h"

int main() {
  auto backends = tival::platform::select_backends();
  tival::platform::install(backends->platform());
  try {
    tival::services::start_up(tival::show::main_sequence, tival::show::reset_system_state);
  } catch (const tival::services::SystemExit& exit) {
    return exit.status;
  }
}
