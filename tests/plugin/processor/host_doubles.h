#pragma once
// What a processor test hands to process(): parameter changes and messages (the shared host
// doubles of tests/host under this folder's names), and bus buffers.
#include "host/parameter_changes.h"
#include "host/test_messages.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace orq::qelm::test_plugin {

using ::orq::test::ParameterChanges;
using ::orq::test::ParameterQueue;
using ::orq::test::TestMessage;

inline Steinberg::Vst::AudioBusBuffers busBuffers(Steinberg::int32 channels, float** pointers,
                                                  Steinberg::uint64 silenceFlags = 0) {
  Steinberg::Vst::AudioBusBuffers bus;
  bus.numChannels = channels;
  bus.silenceFlags = silenceFlags;
  bus.channelBuffers32 = pointers;
  return bus;
}

}  // namespace orq::qelm::test_plugin
