#pragma once
// The event pump of the program: waits in the Qt event loop of the calling
// thread, so that code waiting through ovra::platform::PumpEvents keeps the
// user interface alive.
#include <cstdint>

namespace ovra::platform {

// Waits up to maxWaitMs for an event of the calling thread's Qt event loop,
// then processes every pending event. True when an event arrived, false
// when the time ran out first. Without an event dispatcher (no
// application object yet) it sleeps on the installed clock and returns
// false.
bool QtPumpEvents(uint32_t maxWaitMs);

// Installs QtPumpEvents as the process's event-pump hook.
void InstallQtEventPump();

}  // namespace ovra::platform
