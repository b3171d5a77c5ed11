// The entry of the system: prepares the run-time services and runs the main sequence.
#pragma once

#include "services/errors.h"

namespace tival::services {

using MainSequence = void (*)();

// Resets every record of the system to its start-up value.
using StateReset = void (*)();

// Runs the start-up steps, then main_sequence, which ends the system itself. Leaves
// only by SystemExit. reset_system clears the records of the layers above services.
[[noreturn]] void start_up(MainSequence main_sequence, StateReset reset_system);

// Every record of the services to its start-up value.
void reset_services_state();

// Where an error before the main sequence's first call is located.
inline constexpr CallSite start_up_site{Procedure::StartUp, 0x0000};

// The stack the system needs; less than this cannot hold its working storage.
inline constexpr unsigned long required_stack_bytes = 256UL * 1024UL;

}  // namespace tival::services
