// Functions that run when the module is first entered and when it is last left (InitDll/ExitDll on
// Windows, ModuleEntry/ModuleExit on Linux), and the module's platform handle. Same names and include
// path as in a complete VST 3 SDK.
#pragma once

#include "pluginterfaces/base/ftypes.h"

#include <functional>
#include <limits>

namespace Steinberg {

using PlatformModuleHandle = void*;
using ModuleInitFunction = std::function<void()>;
using ModuleInitPriority = uint32;

// Functions run in ascending priority; equal priorities in registration order.
static constexpr ModuleInitPriority DefaultModulePriority =
    std::numeric_limits<ModuleInitPriority>::max() / 2;

// Registers, at static initialisation, a function called when the module is first entered.
struct ModuleInitializer {
    explicit ModuleInitializer(ModuleInitFunction&& func,
                               ModuleInitPriority prio = DefaultModulePriority);
};

// Registers, at static initialisation, a function called when the module is last left.
struct ModuleTerminator {
    explicit ModuleTerminator(ModuleInitFunction&& func,
                              ModuleInitPriority prio = DefaultModulePriority);
};

// The module's own handle (HINSTANCE on Windows, the host's dlopen handle on Linux); null before
// the platform entry has recorded it.
PlatformModuleHandle getPlatformModuleHandle();

} // namespace Steinberg
