#include "services/start_up.h"

#include <new>
#include <string>

#include "platform/platform.h"
#include "services/errors.h"
#include "services/numeric.h"
#include "services/strings.h"
#include "services/termination.h"

namespace tival::services {
namespace {

// The string space: all String values live in the free store; reserving this much
// up front is the check that memory for Strings exists at all.
constexpr std::size_t string_space_bytes = 64UL * 1024UL;

}  // namespace

void reset_services_state() {
  reset_open_files();
  reset_start_up_state();
  reset_termination_state();
  reset_generator_state();
  reset_string_space();
  note_call(start_up_site);
}

namespace {

bool reserve_string_space() {
  try {
    std::string reserve;
    reserve.reserve(string_space_bytes);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

void start_up(MainSequence main_sequence, StateReset reset_system) {
  auto& platform = platform::current();
  const platform::OsVersion version = platform.os.version();
  // 1. Any system that runs us is past version 2; older ones leave without a word.
  if (version.major < 2) exit_system(0);
  // 2. The data area is static; the stack is the process's own, checked against what the
  //    system needs.
  if (platform.os.stack_limit_bytes() < required_stack_bytes) {
    raise_low_level_fatal(LowLevelFatal::StackOverflow);
  }
  // 3. Every record to its start-up value; the ImageStore becomes zero bytes.
  reset_services_state();
  reset_system();
  // 4. Round to nearest, ties to even; faults are checked after each Real operation.
  if (!set_up_arithmetic()) raise_low_level_fatal(LowLevelFatal::FloatingPointNotLoaded);
  // 5. The version check of start-up's second step, against 2.10.
  if (version.major == 2 && version.minor < 10) raise_error(Error::RequiresNewerSystem);
  // 6. The system divides no integer by a run-time value and traps no integer overflow;
  //    device failures arrive as errno values that the file layer maps to their causes.
  //    So there is no fault handler to install, and no integer division by zero can
  //    come before one either (the R6003 of other systems).
  // 7. The display as found.
  platform.display.record_start_state();
  start_up_state().display_recorded = true;
  // 8. The string space.
  if (!reserve_string_space()) raise_error(Error::StartUpOutOfMemory);
  // 9. Console or not, settled once; break checking off for the run.
  auto& state = start_up_state();
  state.input_is_console = platform.streams.input_is_console();
  state.output_is_console = platform.streams.output_is_console();
  state.break_checking = platform.os.break_checking();
  state.break_recorded = true;
  platform.os.set_break_checking(false);
  // 10. The temporaries start free.
  reset_string_space();
  // 11. The main sequence, unless a request to end came during start-up (the terminal's
  //     answers are awaited in step 7): that is served at once.
  end_if_requested();
  main_sequence();
  end_program();
}

}  // namespace tival::services
