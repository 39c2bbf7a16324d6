// The UI-thread timers of a host, driven by hand. On Windows the SDK's timers run from the calling
// thread's message loop; elsewhere the SDK asks the host for a timer factory (a plug-in's data
// exchange sends its queued blocks from such a timer). Tests install this factory and fire the
// timers where a host's run loop would.
#pragma once

namespace orq::test {

// Makes the SDK create manual timers from now on (no effect on Windows). Idempotent.
void installManualTimers();

// Calls every live manual timer once, on the calling thread; returns how many fired. On Windows it
// dispatches the thread's messages for about 50 ms, so the SDK's own timers run.
int fireManualTimers();

} // namespace orq::test
