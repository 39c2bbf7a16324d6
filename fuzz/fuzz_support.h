#pragma once
// Shared pieces of the fuzz targets: the entry point, a check that stops the run with a message,
// components that live for the whole run, host messages, the states read back from processor and
// controller, and inputs shaped like what hosts and peers send. A host stream that hands out its
// bytes in pieces is the tests' ScriptedStream.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/host_application.h"
#include "host/test_messages.h"
#include "parameters/parameter_table.h"
#include "parameters/scripted_stream.h"
#include "parameters/state_blob.h"
#include "parameters/state_stream.h"
#include "parameters/value_mapping.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "plugin/spectrum_packet.h"
#include "pluginterfaces/base/ibstream.h"
#include "public.sdk/source/common/memorystream.h"

// An invariant of the plug-in failed: report it and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition, what)                                                    \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "invariant failed: %s (%s) at %s:%d\n", what, #condition,   \
                   __FILE__, __LINE__);                                                \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

namespace orq::qelm::fuzz {

// One run of a target over one input; each target defines it (libFuzzer's entry point below calls
// it). Every target includes this header once, in its only source file.
void testOneInput(FuzzedDataProvider& input);

using test::ScriptedStream;

// The host context every component of a run is initialized with.
inline Steinberg::Vst::IHostApplication* hostForRun() {
  static Steinberg::IPtr<Steinberg::Vst::IHostApplication> host = orq::test::makeHostApplication();
  return host;
}

// One initialized component for the whole run: set-up costs stay out of the executions. It is
// never released, so nothing is torn down while libFuzzer exits.
template <typename Component>
Component& componentForRun(const char* initializes) {
  static Component* instance = [initializes] {
    auto* created = new Component();
    FUZZ_CHECK(created->initialize(hostForRun()) == Steinberg::kResultOk, initializes);
    return created;
  }();
  return *instance;
}

// A host message (the SDK's HostMessage and HostAttributeList) whose id and attribute list may each
// be missing.
using Message = ::orq::test::TestMessage;

// The state an object writes with getState(IBStream*), decoded; nothing if it refuses to write or
// what it wrote does not decode (decoding validates every value).
template <typename Component>
std::optional<RawState> savedState(Component& component) {
  Steinberg::MemoryStream stream;
  if (component.getState(&stream) != Steinberg::kResultOk) return std::nullopt;
  stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
  RawState state{};
  if (!decode_state(&stream, state)) return std::nullopt;
  return state;
}

// Every SDK parameter object of a controller shows the normalized value of the state's raw value.
template <typename Controller>
void checkSdkParameters(Controller& controller, const RawState& state) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    double expected = 0.0;
    FUZZ_CHECK(raw_to_normalized(index, state[index], expected), "a stored value maps");
    const auto id = static_cast<Steinberg::Vst::ParamID>(kParameterIdBase + index);
    FUZZ_CHECK(controller.getParameterObject(id)->getNormalized() == expected,
               "SDK parameter object follows the model");
  }
}

// Element-wise equality by bit pattern: -0 and +0 differ, which a faithful copy keeps apart.
inline bool sameBits(const RawState& a, const RawState& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// A float that hosts and broken peers do send: specials, limits and ordinary values.
inline float edgyFloat(FuzzedDataProvider& input) {
  constexpr float kSpecial[] = {0.0f,
                                -0.0f,
                                1.0f,
                                -1.0f,
                                0.5f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::min(),
                                1.0e35f,
                                -3.0e38f,
                                20000.0f,
                                24000.0f};
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return input.PickValueInArray(kSpecial);
    case 1: return input.ConsumeFloatingPointInRange<float>(-2.0f, 2.0f);
    default: return std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>());
  }
}

// A message as a host or a broken peer might deliver it: an id among `ids`, any text or none; an
// attribute list or none; up to eight attributes named among `names` or anything, each an integer
// (edge values likely), a float, a string or binary data. `binary` supplies the bytes of a binary
// attribute (any bytes when it gives none).
template <typename BinarySource>
void fillMessage(FuzzedDataProvider& input, std::span<const char* const> ids,
                 std::span<const char* const> names, BinarySource&& binary,
                 std::optional<Message>& message) {
  std::optional<std::string> id;
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: break;  // no id
    case 1: id = input.ConsumeRandomLengthString(40); break;
    default: id = ids[input.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)]; break;
  }
  const bool withAttributes = input.ConsumeIntegralInRange<int>(0, 15) != 0;
  message.emplace(id, withAttributes);
  if (!withAttributes) return;
  Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
  const int count = input.ConsumeIntegralInRange<int>(0, 8);
  std::vector<std::string> used;
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    const std::string name = input.ConsumeIntegralInRange<int>(0, 7) == 0
                                 ? input.ConsumeRandomLengthString(16)
                                 : names[input.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
    // The SDK's list leaks a value that is set over, so every name is set once.
    if (std::find(used.begin(), used.end(), name) != used.end()) continue;
    used.push_back(name);
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {
        constexpr std::int64_t kEdges[] = {0,  1,  56, 57, -1, 0xFFFFFFFFLL, 0x100000000LL,
                                           0x51454C4D, 27928, 27927,
                                           std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()};
        attributes->setInt(name.c_str(), input.PickValueInArray(kEdges));
        break;
      }
      case 1:
        attributes->setInt(name.c_str(), static_cast<std::int64_t>(
                                             std::bit_cast<std::uint32_t>(edgyFloat(input))));
        break;
      case 2: attributes->setInt(name.c_str(), input.ConsumeIntegral<std::int64_t>()); break;
      case 3: attributes->setFloat(name.c_str(), input.ConsumeFloatingPoint<double>()); break;
      case 4: {
        std::u16string text;
        const std::string bytes = input.ConsumeRandomLengthString(64);
        for (char ch : bytes) text.push_back(static_cast<unsigned char>(ch));
        attributes->setString(name.c_str(),
                              reinterpret_cast<const Steinberg::Vst::TChar*>(text.c_str()));
        break;
      }
      default: {
        std::vector<std::uint8_t> bytes = binary(input);
        // The SDK's list also leaks an empty binary value; a reader sees an absent one the same way.
        if (bytes.empty()) break;
        attributes->setBinary(name.c_str(), bytes.data(),
                              static_cast<Steinberg::uint32>(bytes.size()));
        break;
      }
    }
  }
}

// A packet as the processor sends it: every flag, 768 points from 50 Hz to 20 kHz at 48 kHz, two
// channels with gain 1 and no reduction, the factory state.
inline SpectrumPacket plausiblePacket() {
  SpectrumPacket packet;
  packet.flags = kPacketHasRawState | kPacketHasPoints | kPacketHasPeak;
  packet.pointCount = kSpectrumPointCount;
  packet.channelCount = 2;
  packet.sequence = 1;
  packet.sampleRate = 48000.0;
  packet.rawState = factory_raw_state();
  packet.peak = {0.5f, 0.25f};
  for (std::size_t i = 0; i < kSpectrumPointCount; ++i) {
    packet.frequency[i] = 50.0f + (20000.0f - 50.0f) * static_cast<float>(i) /
                                      static_cast<float>(kSpectrumPointCount - 1);
    for (std::size_t c = 0; c < 2; ++c) packet.gain[c][i] = 1.0f;
  }
  return packet;
}

// The plausible packet with a few changes: whole header fields, single floats anywhere set to edge
// values, or raw bytes at any offset.
inline SpectrumPacket patchedPacket(FuzzedDataProvider& input) {
  SpectrumPacket packet = plausiblePacket();
  auto* bytes = reinterpret_cast<std::uint8_t*>(&packet);
  const int patches = input.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < patches; ++i) {
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: packet.flags = input.ConsumeIntegralInRange<std::uint32_t>(0, 9); break;
      case 1: packet.pointCount = input.ConsumeIntegralInRange<std::uint32_t>(0, 770); break;
      case 2: packet.channelCount = input.ConsumeIntegralInRange<std::uint32_t>(0, 3); break;
      case 3: packet.sampleRate = input.ConsumeFloatingPoint<double>(); break;
      case 4: {  // one float of the packet's float area (raw state to the end)
        const std::size_t first = offsetof(SpectrumPacket, rawState) / 4;
        const std::size_t slot =
            input.ConsumeIntegralInRange<std::size_t>(first, sizeof packet / 4 - 1);
        if (slot * 4 == offsetof(SpectrumPacket, gainFrames) ||
            slot * 4 == offsetof(SpectrumPacket, gainFrames) + 4) {
          break;
        }
        const float value = edgyFloat(input);
        std::memcpy(bytes + slot * 4, &value, 4);
        break;
      }
      default: {
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, sizeof packet - 1);
        const std::string raw = input.ConsumeRandomLengthString(8);
        std::memcpy(bytes + at, raw.data(), std::min(raw.size(), sizeof packet - at));
        break;
      }
    }
  }
  return packet;
}

}  // namespace orq::qelm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  orq::qelm::fuzz::testOneInput(input);
  return 0;
}
