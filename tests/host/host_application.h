// The tests' names for the shared host context (tools/vst3_host).
#pragma once

#include "vst3_host/host_application.h"

namespace orq::test {

using orq::host::createInstance;
using orq::host::makeHostApplication;
using orq::host::queryInterface;

} // namespace orq::test
