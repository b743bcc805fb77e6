// What a wait does when a signal interrupts it. The program that embeds the
// library may have handlers to run, and they may ask the call to end; the
// Python boundary fills the hook in. Without one, waits go on.
#pragma once

#include "motorbus/error.hpp"

namespace motorbus {

// Runs the program's signal handlers; an Interrupted error ends the wait.
using SignalHook = Status (*)();

void set_signal_hook(SignalHook hook);
Status run_signal_hook();

}  // namespace motorbus
