#pragma once
// The host context with the data-exchange queue and the recording connection proxy (the shared
// host doubles of tests/host) under the plug-in tests' names.
#include "host/packet_host.h"

namespace orq::qelm::test_plugin {

using ::orq::test::PacketQueueHost;
using ConnectionProxy = ::orq::test::RecordingProxy;

}  // namespace orq::qelm::test_plugin
