/*
 * Drives a real processor through the VST3 call sequence from test code and supplies the signals
 * and measurements that tests judge its output with. Construction initializes the processor and
 * normally starts it; audio then goes in through process calls, while edits and whole states go in
 * through notify and setState. One layout feeds set-up and every process call, so block size, rate
 * and mode agree between them. Destruction undoes the sequence in reverse. Failures inside the
 * helpers are reported to the running test through GoogleTest expectations.
 */
#include "plugin/processor/hosted_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "host/host_application.h"
#include "parameters/state_stream.h"
#include "parameters/value_mapping.h"
#include "plugin/plugin_messages.h"
#include "plugin/processor/host_doubles.h"
#include "public.sdk/source/common/memorystream.h"
#include "spectral/transforms/real_fft_plan.h"

namespace orq::qelm::test_plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

HostedProcessor::HostedProcessor(const Layout& layout, bool startNow, IHostApplication* host)
    : layout_(layout),
      host_(host != nullptr ? IPtr<IHostApplication>(host) : orq::test::makeHostApplication()),
      processor_(owned(new Processor())) {
  // EXPECT, because GoogleTest's ASSERT macros return from the function and so cannot be used in a
  // constructor.
  EXPECT_EQ(processor_->initialize(host_), kResultOk);
  if (startNow) start();
}

HostedProcessor::~HostedProcessor() {
  stop();
  processor_->terminate();
}

std::size_t HostedProcessor::channels() const { return layout_.main == SpeakerArr::kMono ? 1 : 2; }

// The step lies at 88.2 kHz: 44100 and 48000 give 2048, while 88200 and 96000 give 4096.
std::size_t HostedProcessor::frameSize() const {
  return layout_.sampleRate >= 88200.0 ? 4096 : 2048;
}

// A failed ASSERT leaves only this function, before running_ is set, so the caller carries on and
// stop() will do nothing.
void HostedProcessor::start() {
  SpeakerArrangement inputs[] = {layout_.main, layout_.sidechain};
  SpeakerArrangement outputs[] = {layout_.main};
  ASSERT_EQ(processor_->setBusArrangements(inputs, 2, outputs, 1), kResultOk);
  ProcessSetup setup{layout_.processMode, kSample32, layout_.maxBlock, layout_.sampleRate};
  ASSERT_EQ(processor_->setupProcessing(setup), kResultOk);
  ASSERT_EQ(processor_->setActive(true), kResultOk);
  ASSERT_EQ(processor_->setProcessing(true), kResultOk);
  running_ = true;
}

// Reverses the last two steps of start(). The running_ check makes a second call harmless, so the
// destructor may follow an explicit stop().
void HostedProcessor::stop() {
  if (!running_) return;
  EXPECT_EQ(processor_->setProcessing(false), kResultOk);
  EXPECT_EQ(processor_->setActive(false), kResultOk);
  running_ = false;
}

tresult HostedProcessor::processRange(const Signals& main, const Signals* sidechain, Signals& out,
                                      std::size_t begin, int32 count, IParameterChanges* changes) {
  // Fixed arrays: a test that counts allocations around this call sees only the processor's.
  std::array<float*, 2> mainPointers{}, sidechainPointers{}, outPointers{};
  // Shifts each channel pointer by begin and returns the channel count, capped at the two slots.
  // The const_cast is needed because VST3 bus buffers hold non-const pointers, even for input.
  const auto pointers = [begin](const Signals& signals, std::array<float*, 2>& to) {
    for (std::size_t c = 0; c < signals.size() && c < to.size(); ++c) {
      to[c] = const_cast<float*>(signals[c].data()) + begin;
    }
    return static_cast<int32>(std::min(signals.size(), to.size()));
  };

  AudioBusBuffers inputs[2]{};
  inputs[0].numChannels = pointers(main, mainPointers);
  inputs[0].channelBuffers32 = mainPointers.data();
  if (sidechain != nullptr) {
    inputs[1].numChannels = pointers(*sidechain, sidechainPointers);
    // A sidechain without channels still counts as a second bus, with zero channels and null
    // buffers; a null sidechain leaves the bus out of the call.
    inputs[1].channelBuffers32 = sidechain->empty() ? nullptr : sidechainPointers.data();
  }
  AudioBusBuffers output{};
  output.numChannels = pointers(out, outPointers);
  output.channelBuffers32 = outPointers.data();

  ProcessData data;
  data.processMode = layout_.processMode;
  data.symbolicSampleSize = kSample32;
  data.numSamples = count;
  data.numInputs = sidechain != nullptr ? 2 : 1;
  data.inputs = inputs;
  data.numOutputs = 1;
  data.outputs = &output;
  data.inputParameterChanges = changes;
  return processor_->process(data);
}

// The length comes from channel 0, so other channels must be at least as long, and block must be
// positive or t never advances. The last block takes the remainder: 1000 samples at 256 give 256,
// 256, 256 and 232.
Signals HostedProcessor::run(const Signals& main, const Signals* sidechain, int32 block) {
  const std::size_t length = main.empty() ? 0 : main[0].size();
  Signals out(channels(), Signal(length, 0.0f));
  for (std::size_t t = 0; t < length; t += static_cast<std::size_t>(block)) {
    const auto count = static_cast<int32>(std::min(static_cast<std::size_t>(block), length - t));
    const tresult result = processRange(main, sidechain, out, t, count);
    EXPECT_EQ(result, kResultOk) << "block at " << t;
    if (result != kResultOk) break;
  }
  return out;
}

// ProcessData starts out with zero samples and no buses, so only the mode, sample size and changes
// need filling in.
tresult HostedProcessor::flush(IParameterChanges* changes) {
  ProcessData data;
  data.processMode = layout_.processMode;
  data.symbolicSampleSize = kSample32;
  data.inputParameterChanges = changes;
  return processor_->process(data);
}

tresult HostedProcessor::edit(ParameterIndex parameter, float raw) {
  TestMessage message(messages::kRawEdit);
  message.set(messages::kIndex, static_cast<std::int64_t>(to_index(parameter)))
      .set(messages::kRawBits, static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(raw)));
  return processor_->notify(&message);
}

tresult HostedProcessor::restore(const RawState& state) {
  MemoryStream stream;
  EXPECT_TRUE(encode_state(&stream, state));
  // Writing left the stream position at the end; without the rewind setState would find nothing to
  // read.
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  return processor_->setState(&stream);
}

RawState HostedProcessor::saved() {
  MemoryStream stream;
  EXPECT_EQ(processor_->getState(&stream), kResultOk);
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  RawState state{};
  EXPECT_TRUE(decode_state(&stream, state));
  return state;
}

Signal noise(std::size_t length, std::uint64_t seed, float scale) {
  Noise source(seed);
  Signal out(length);
  for (float& v : out) v = source.next() * scale;
  return out;
}

Signal sine(std::size_t length, double frequency, float amplitude, double sampleRate) {
  Signal out(length);
  for (std::size_t t = 0; t < length; ++t) {
    out[t] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                     static_cast<double>(t) / sampleRate));
  }
  return out;
}

// Takes its length from a, so b must be at least as long.
Signal sum(const Signal& a, const Signal& b) {
  Signal out(a.size());
  for (std::size_t t = 0; t < a.size(); ++t) out[t] = a[t] + b[t];
  return out;
}

double bandPower(const Signal& signal, std::size_t begin, std::size_t end, double low, double high,
                 double sampleRate) {
  constexpr std::size_t kSize = 8192;
  spectral::transforms::RealFftPlan<float> plan;
  EXPECT_EQ(plan.prepare(kSize), spectral::transforms::Status::ok);
  std::vector<float> frame(kSize);
  std::vector<std::complex<float>> bins(kSize / 2 + 1);
  // Bins are rounded inward to stay within the band: at 48 kHz, 2900 to 3100 Hz covers bins 495 to
  // 529.
  const auto first = static_cast<std::size_t>(std::ceil(low * kSize / sampleRate));
  const auto last =
      std::min(bins.size() - 1, static_cast<std::size_t>(std::floor(high * kSize / sampleRate)));
  double power = 0.0;
  // Frames overlap by half, and only whole frames count, so a range shorter than 8192 samples
  // yields zero. Power adds up over the frames, so compare only ranges of equal length.
  for (std::size_t start = begin; start + kSize <= end; start += kSize / 2) {
    for (std::size_t i = 0; i < kSize; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                            static_cast<double>(kSize));
      frame[i] = signal[start + i] * static_cast<float>(w);
    }
    EXPECT_EQ(plan.forward(frame, bins), spectral::transforms::Status::ok);
    for (std::size_t k = first; k <= last; ++k) power += std::norm(std::complex<double>(bins[k]));
  }
  return power;
}

double decibels(double powerRatio) { return 10.0 * std::log10(powerRatio); }

double normalized(ParameterIndex p, float raw) {
  double n = 0.0;
  EXPECT_TRUE(raw_to_normalized(to_index(p), raw, n));
  return n;
}

}  // namespace orq::qelm::test_plugin
