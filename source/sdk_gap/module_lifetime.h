// The load counter behind the platform entry points. InitDll/ModuleEntry and ExitDll/ModuleExit
// nest: only the first entry runs the module initialisers and only the matching last exit runs the
// terminators. Hosts call the entry points from one thread, so the counter is not atomic.
#pragma once

#include <cstdint>

namespace orq::sdk_gap {

// Counts one entry; runs the initialisers when it is the first. Always true.
bool enterModule();

// Counts one exit; runs the terminators when it is the last. An exit without a matching entry
// returns false and changes nothing, so a later entry still runs the initialisers.
bool leaveModule();

std::int32_t moduleLoadCount();

void setPlatformModuleHandle(void* handle);

} // namespace orq::sdk_gap
