// The tests' names for the shared module loader (tools/vst3_host).
#pragma once

#include "vst3_host/loaded_module.h"

namespace orq::test {

using orq::host::bundleBinary;
using orq::host::executableDirectory;
using orq::host::LoadedModule;

} // namespace orq::test
