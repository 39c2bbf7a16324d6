// A whole host session as a byte script: the processor, connected to a controller through host
// proxies and the host's data-exchange queue (or its message form), driven by a sequence of host
// calls in any order: bus arrangements, setupProcessing with any rate, block size, sample size and
// mode, activation, processing switches, process calls with any block size, bus shapes, silence
// flags, missing pointers, parameter queues (any ids, point counts, offsets and values, NaN and out
// of range included) and input samples (silence, noise, NaN, infinity, huge finite values,
// subnormals), raw edits and stream switches, state saves and restores, latency queries, and the
// UI thread's turn that hands spectrum packets to the controller.
//
// Invariants: process never writes a non-finite sample, never writes outside the host's buffers
// (AddressSanitizer sees every buffer at its exact size) and, when it succeeds, writes every
// sample of the block; a well-formed block on a set-up, active, processing plug-in succeeds; the
// saved state always decodes to valid values, a refused restore leaves it as it was and an accepted
// one becomes it; the latency is one of the two frame sizes; the controller's state stays valid.
#include <bit>
#include <cmath>
#include <memory>

#include "fuzz_support.h"
#include "host/manual_timers.h"
#include "host/packet_host.h"
#include "plugin/controller/controller.h"
#include "plugin/plugin_messages.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/processor/processor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/connectionproxy.h"

namespace orq::qelm::fuzz {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Marks a sample the processor has not written: a NaN with a payload no arithmetic produces.
constexpr std::uint32_t kUnwritten = 0x7FA5A5A5u;

SpeakerArrangement pickArrangement(FuzzedDataProvider& input) {
  constexpr SpeakerArrangement kArrangements[] = {SpeakerArr::kMono, SpeakerArr::kStereo,
                                                  SpeakerArr::kMono, SpeakerArr::kStereo,
                                                  SpeakerArr::kEmpty, SpeakerArr::k51};
  return input.PickValueInArray(kArrangements);
}

double pickRate(FuzzedDataProvider& input) {
  constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 44100.0, 48000.0,
                               22050.0, 192000.0, 0.0,     -48000.0, 48000.5};
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return input.ConsumeFloatingPoint<double>();
    default: return input.PickValueInArray(kRates);
  }
}

int32 pickBlockSize(FuzzedDataProvider& input) {
  constexpr int32 kBlocks[] = {1, 2, 32, 64, 128, 256, 512, 1000, 4096, 8192, 0, -1};
  // Larger sizes would only measure the allocator of the fuzzing machine.
  return input.ConsumeBool() ? input.PickValueInArray(kBlocks)
                             : input.ConsumeIntegralInRange<int32>(1, 1 << 16);
}

ParamValue pickNormalized(FuzzedDataProvider& input) {
  constexpr double kEdges[] = {0.0, 1.0, 0.5, -0.0, -0.25, 1.5,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 1.0000001, 0.9999999};
  return input.ConsumeBool() ? input.ConsumeProbability<double>() : input.PickValueInArray(kEdges);
}

void fillSamples(FuzzedDataProvider& input, std::vector<float>& samples) {
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: std::fill(samples.begin(), samples.end(), 0.0f); break;
    case 1:  // noise at a chosen level, up to the float limit
    case 2: {
      const float level = input.ConsumeBool() ? input.ConsumeFloatingPointInRange(0.0f, 2.0f)
                                              : std::abs(edgyFloat(input));
      std::uint32_t state = input.ConsumeIntegral<std::uint32_t>() | 1u;
      for (float& s : samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        s = level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
      }
      break;
    }
    case 3:  // a sine-like tone with a burst of edge values
    default: {
      for (std::size_t t = 0; t < samples.size(); ++t) {
        samples[t] = 0.5f * std::sin(0.05f * static_cast<float>(t));
      }
      const int bursts = input.ConsumeIntegralInRange<int>(0, 4);
      for (int b = 0; b < bursts && !samples.empty(); ++b) {
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, samples.size() - 1);
        const std::size_t length =
            std::min(samples.size() - at, input.ConsumeIntegralInRange<std::size_t>(1, 64));
        const float value = edgyFloat(input);
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at), length, value);
      }
      break;
    }
  }
}

struct Session {
  ::orq::test::PacketQueueHost host;
  IPtr<Processor> processor = owned(new Processor());
  IPtr<Controller> controller = owned(new Controller());
  // The SDK's proxies: each one's source is connected to it, and it forwards to the other side.
  Steinberg::Vst::ConnectionProxy toController{static_cast<IConnectionPoint*>(processor.get())};
  Steinberg::Vst::ConnectionProxy toProcessor{static_cast<IConnectionPoint*>(controller.get())};
  std::int32_t mainChannels = 2;
  std::int32_t sidechainChannels = 2;
  bool setUp = false;  // the last setupProcessing was accepted, after the last bus change
  bool active = false;
  bool processing = false;
  Steinberg::int32 processMode = kRealtime;

  explicit Session(bool hostQueue) : host(hostQueue) {
    orq::test::installManualTimers();
    FUZZ_CHECK(processor->initialize(static_cast<IHostApplication*>(&host)) == kResultOk,
               "processor initializes");
    FUZZ_CHECK(controller->initialize(static_cast<IHostApplication*>(&host)) == kResultOk,
               "controller initializes");
    host.receiver = controller.get();
    FUZZ_CHECK(toController.connect(static_cast<IConnectionPoint*>(controller.get())) == kResultOk,
               "processor connects");
    FUZZ_CHECK(toProcessor.connect(static_cast<IConnectionPoint*>(processor.get())) == kResultOk,
               "controller connects");
  }
  ~Session() {
    processor->setProcessing(false);
    processor->setActive(false);
    toController.disconnect();
    toProcessor.disconnect();
    processor->terminate();
    controller->terminate();
    host.receiver = nullptr;
  }
};

void checkSavedState(Processor& processor) {
  FUZZ_CHECK(savedState(processor).has_value(), "the processor's state saves and decodes");
}

void arrange(Session& s, FuzzedDataProvider& input) {
  SpeakerArrangement inputs[3] = {pickArrangement(input), pickArrangement(input),
                                  pickArrangement(input)};
  SpeakerArrangement outputs[2] = {input.ConsumeBool() ? inputs[0] : pickArrangement(input),
                                   pickArrangement(input)};
  const int32 numIns = input.ConsumeIntegralInRange<int>(0, 7) == 0
                           ? input.ConsumeIntegralInRange<int32>(0, 3)
                           : 2;
  const int32 numOuts = input.ConsumeIntegralInRange<int>(0, 7) == 0
                            ? input.ConsumeIntegralInRange<int32>(0, 2)
                            : 1;
  const bool nullArrays = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool supported =
      numIns == 2 && numOuts == 1 && !nullArrays &&
      (inputs[0] == SpeakerArr::kMono || inputs[0] == SpeakerArr::kStereo) &&
      outputs[0] == inputs[0] &&
      (inputs[1] == SpeakerArr::kMono || inputs[1] == SpeakerArr::kStereo) &&
      !(inputs[0] == SpeakerArr::kStereo && inputs[1] == SpeakerArr::kMono);
  if (s.active) return;  // hosts change buses only while the plug-in is inactive
  const tresult result = s.processor->setBusArrangements(nullArrays ? nullptr : inputs, numIns,
                                                         nullArrays ? nullptr : outputs, numOuts);
  FUZZ_CHECK((result == kResultOk) == supported, "exactly the supported arrangements are taken");
  if (supported) {
    s.mainChannels = inputs[0] == SpeakerArr::kMono ? 1 : 2;
    s.sidechainChannels = inputs[1] == SpeakerArr::kMono ? 1 : 2;
    s.setUp = false;
  }
}

void setup(Session& s, FuzzedDataProvider& input) {
  ProcessSetup setup{};
  setup.processMode = input.ConsumeIntegralInRange<int32>(0, 7) == 0
                          ? input.ConsumeIntegralInRange<int32>(-1, 3)
                          : input.ConsumeIntegralInRange<int32>(0, 2);
  setup.symbolicSampleSize = input.ConsumeIntegralInRange<int>(0, 7) == 0 ? kSample64 : kSample32;
  setup.maxSamplesPerBlock = pickBlockSize(input);
  setup.sampleRate = pickRate(input);
  if (s.active) return;  // set-up happens while inactive
  const bool supported = setup.symbolicSampleSize == kSample32 && setup.maxSamplesPerBlock > 0 &&
                         (setup.sampleRate == 44100.0 || setup.sampleRate == 48000.0 ||
                          setup.sampleRate == 88200.0 || setup.sampleRate == 96000.0);
  const tresult result = s.processor->setupProcessing(setup);
  if (!supported) FUZZ_CHECK(result != kResultOk, "unsupported set-ups are refused");
  if (result == kResultOk) s.processMode = setup.processMode;
  s.setUp = result == kResultOk;
}

void process(Session& s, FuzzedDataProvider& input) {
  const bool wellFormedShape = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  int32 count = 0;
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: count = input.ConsumeIntegralInRange<int32>(-2, 2); break;
    case 1: count = input.ConsumeIntegralInRange<int32>(1, 2500); break;  // longer than B
    default: count = input.ConsumeIntegralInRange<int32>(1, 300); break;
  }
  const int32 mainIn = wellFormedShape ? s.mainChannels : input.ConsumeIntegralInRange<int32>(0, 3);
  const int32 mainOut = wellFormedShape ? s.mainChannels : input.ConsumeIntegralInRange<int32>(0, 3);
  const bool withSidechain = input.ConsumeBool();
  const int32 sidechainIn = input.ConsumeIntegralInRange<int32>(0, 2);
  const bool nullInputPointer = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool nullOutputPointer = !wellFormedShape && input.ConsumeIntegralInRange<int>(0, 3) == 0;
  const bool sample64 = !wellFormedShape && input.ConsumeIntegralInRange<int>(0, 3) == 0;
  const uint64 inputSilence = input.ConsumeIntegralInRange<int>(0, 3) == 0
                                  ? input.ConsumeIntegralInRange<uint64>(0, 3)
                                  : 0;
  const std::size_t samples = count > 0 ? static_cast<std::size_t>(count) : 0;

  std::vector<std::vector<float>> mainBuffers(static_cast<std::size_t>(mainIn));
  std::vector<std::vector<float>> sidechainBuffers(static_cast<std::size_t>(sidechainIn));
  std::vector<std::vector<float>> outBuffers(static_cast<std::size_t>(mainOut));
  std::vector<float*> mainPointers, sidechainPointers, outPointers;
  for (auto& b : mainBuffers) {
    b.resize(samples);
    fillSamples(input, b);
    mainPointers.push_back(nullInputPointer ? nullptr : b.data());
  }
  for (auto& b : sidechainBuffers) {
    b.resize(samples);
    fillSamples(input, b);
    sidechainPointers.push_back(b.data());
  }
  for (auto& b : outBuffers) {
    b.assign(samples, std::bit_cast<float>(kUnwritten));
    outPointers.push_back(b.data());
  }
  if (nullOutputPointer && !outPointers.empty()) outPointers.back() = nullptr;

  AudioBusBuffers inputs[2]{};
  inputs[0].numChannels = mainIn;
  inputs[0].silenceFlags = inputSilence;
  inputs[0].channelBuffers32 = mainPointers.data();
  inputs[1].numChannels = sidechainIn;
  inputs[1].channelBuffers32 = sidechainPointers.data();
  AudioBusBuffers output{};
  output.numChannels = mainOut;
  output.channelBuffers32 = outPointers.data();

  const int queues = input.ConsumeIntegralInRange<int>(0, 4);
  std::vector<test_plugin::ParameterQueue> queueList;
  for (int q = 0; q < queues; ++q) {
    const ParamID id =
        input.ConsumeIntegralInRange<int>(0, 15) == 0
            ? input.ConsumeIntegral<ParamID>()
            : kParameterIdBase + input.ConsumeIntegralInRange<ParamID>(0, kParameterCount - 1);
    std::vector<test_plugin::ParameterQueue::Point> points;
    const int pointCount = input.ConsumeIntegralInRange<int>(0, 3);
    for (int p = 0; p < pointCount; ++p) {
      points.emplace_back(input.ConsumeIntegralInRange<int32>(-1, count + 1),
                          pickNormalized(input));
    }
    queueList.emplace_back(id, std::move(points));
  }
  test_plugin::ParameterChanges changes(std::move(queueList));

  ProcessData data;
  data.processMode = s.processMode;
  data.symbolicSampleSize = sample64 ? kSample64 : kSample32;
  data.numSamples = count;
  data.numInputs = withSidechain ? 2 : 1;
  data.inputs = inputs;
  data.numOutputs = 1;
  data.outputs = &output;
  data.inputParameterChanges = queues > 0 ? &changes : nullptr;
  const tresult result = s.processor->process(data);

  for (const auto& b : outBuffers) {
    for (float v : b) {
      FUZZ_CHECK(std::bit_cast<std::uint32_t>(v) == kUnwritten || std::isfinite(v),
                 "process writes finite samples only");
      FUZZ_CHECK(result != kResultOk || std::bit_cast<std::uint32_t>(v) != kUnwritten,
                 "a successful process writes the whole block");
    }
  }
  const bool wellFormed = count >= 0 && !sample64 &&
                          (count == 0 || (mainIn == s.mainChannels && mainOut == s.mainChannels &&
                                          !nullOutputPointer));
  if (wellFormed && s.setUp && s.active && s.processing) {
    FUZZ_CHECK(result == kResultOk, "a well-formed block on a running plug-in succeeds");
  }
  FUZZ_CHECK(valid_raw_state(s.processor->modelValues()), "the model holds valid values only");
}

void restoreOrSave(Session& s, FuzzedDataProvider& input) {
  const std::optional<RawState> before = savedState(*s.processor);
  FUZZ_CHECK(before.has_value(), "the processor's state saves and decodes");
  if (input.ConsumeBool()) return;
  RawState state = *before;
  const int changes = input.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < changes; ++i) {
    state[input.ConsumeIntegralInRange<std::size_t>(0, kParameterCount - 1)] = edgyFloat(input);
  }
  const bool valid = valid_raw_state(state);
  StateBlob blob{};
  if (valid) FUZZ_CHECK(encode_state_bytes(state, blob), "a valid state encodes");
  else std::memcpy(blob.data() + kStateHeaderBytes, state.data(), sizeof state);  // header zero
  std::vector<std::byte> bytes(blob.begin(), blob.end());
  ScriptedStream stream(bytes);
  stream.chunk = input.ConsumeIntegralInRange<std::uint32_t>(1, 240);
  const tresult result = s.processor->setState(&stream);
  FUZZ_CHECK((result == kResultOk) == valid, "exactly valid states are restored");
  const std::optional<RawState> after = savedState(*s.processor);
  FUZZ_CHECK(after.has_value() && sameBits(*after, valid ? state : *before),
             "a restore becomes the saved state, a refused one changes nothing");
}

void message(Session& s, FuzzedDataProvider& input) {
  Message m(input.ConsumeBool() ? messages::kRawEdit : messages::kSpectrumEnable, true);
  if (std::strcmp(m.getMessageID(), messages::kRawEdit) == 0) {
    const auto index = input.ConsumeIntegralInRange<Steinberg::int64>(0, kParameterCount);
    const float value = input.ConsumeBool()
                            ? input.ConsumeFloatingPointInRange<float>(
                                  parameter_descriptor(static_cast<std::size_t>(index)).minimum,
                                  parameter_descriptor(static_cast<std::size_t>(index)).maximum)
                            : edgyFloat(input);
    m.getAttributes()->setInt(messages::kIndex, index);
    m.getAttributes()->setInt(messages::kRawBits, std::bit_cast<std::uint32_t>(value));
    const bool valid = valid_raw_value(static_cast<std::size_t>(index), value);
    FUZZ_CHECK((s.processor->notify(&m) == kResultOk) == valid, "valid raw edits are taken");
  } else {
    m.getAttributes()->setInt(messages::kEnabled, input.ConsumeIntegralInRange<int>(0, 3) != 0);
    FUZZ_CHECK(s.processor->notify(&m) == kResultOk, "the stream switch is taken");
  }
}

void uiTurn(Session& s) {
  s.host.deliver();
  orq::test::fireManualTimers();
  const std::optional<RawState> controllerState = savedState(*s.controller);
  FUZZ_CHECK(controllerState.has_value(), "the controller's state saves and decodes");
}

}  // namespace

void testOneInput(FuzzedDataProvider& input) {
  // One session runs on across inputs, as a host's does: preparing the engine for every input
  // would leave the fuzzer a few dozen executions a second. A script may start a new session.
  static std::unique_ptr<Session> session;
  if (!session) session = std::make_unique<Session>(true);
  for (int step = 0; step < 48 && input.remaining_bytes() > 0; ++step) {
    Session& s = *session;
    switch (input.ConsumeIntegralInRange<int>(0, 31)) {
      case 0: arrange(s, input); break;
      case 1: setup(s, input); break;
      case 2:
      case 3: {
        const bool on = input.ConsumeBool();
        if (on == s.active) break;
        if (!on && s.processing) {
          s.processor->setProcessing(false);
          s.processing = false;
        }
        const Steinberg::tresult result = s.processor->setActive(on);
        s.active = on && result == kResultOk;
        break;
      }
      case 4: {
        const bool on = input.ConsumeBool();
        if (!s.active) break;
        FUZZ_CHECK(s.processor->setProcessing(on) == kResultOk, "processing switches");
        s.processing = on;
        break;
      }
      case 5: restoreOrSave(s, input); break;
      case 6: message(s, input); break;
      case 7: {
        const Steinberg::uint32 latency = s.processor->getLatencySamples();
        FUZZ_CHECK(latency == 2048 || latency == 4096, "the latency is one frame");
        break;
      }
      case 8: uiTurn(s); break;
      case 9: {  // the host closes the project and opens another one
        const bool hostQueue = input.ConsumeBool();
        session.reset();
        session = std::make_unique<Session>(hostQueue);
        break;
      }
      default: process(s, input); break;
    }
  }
  checkSavedState(*session->processor);
}

}  // namespace orq::qelm::fuzz
