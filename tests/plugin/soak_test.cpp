// The plug-in under a hostile host for minutes of audio, from a fixed seed: random automation of
// all 57 parameters through the host's queues (NaN and out-of-range points included) and through
// the editor's raw edits, random block sizes from 1 to the maximum, bursts of NaN, infinity and
// values near the float limit in main and sidechain input, the sidechain bus coming and going,
// quality changes, deactivation and reactivation at new sample rates, block sizes and bus layouts,
// states saved and restored mid-stream, and the spectrum stream flowing to the controller.
//
// Every block must succeed, write finite samples only, stay bounded by the recent input and the
// trims, and allocate nothing unless it re-prepared the engine for a quality change; every packet
// must be one the controller accepts; at the end the saved state is the model and the controller
// follows it. A second test measures how fast the output returns to normal after a burst of bad
// input.
//
// Length: ORQ_SOAK_SECONDS seconds of audio, by default 90 (10 in sanitizer builds, which run
// about ten times slower); longer runs take the same path further.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <random>

#include "parameters/state_stream.h"
#include "parameters/value_mapping.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/plugin_pair.h"
#include "public.sdk/source/common/memorystream.h"
#include "support/allocation_counter.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kDefaultSeconds = 10.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double kDefaultSeconds = 10.0;
#else
constexpr double kDefaultSeconds = 90.0;
#endif
#else
constexpr double kDefaultSeconds = 90.0;
#endif

double soakSeconds() {
  if (const char* text = std::getenv("ORQ_SOAK_SECONDS")) {
    const double seconds = std::atof(text);
    if (seconds > 0.0) return seconds;
  }
  return kDefaultSeconds;
}

bool isQualityParameter(std::size_t index) {
  return index >= to_index(ParameterIndex::OfflineOversample) &&
         index <= to_index(ParameterIndex::Resolution);
}

float decibelsToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// The kinds of bad input a broken upstream plug-in sends.
enum class Burst { NaN, Infinity, NegativeInfinity, FloatMax, Huge, Subnormal };
constexpr Burst kBursts[] = {Burst::NaN,     Burst::Infinity, Burst::NegativeInfinity,
                             Burst::FloatMax, Burst::Huge,     Burst::Subnormal};

float burstValue(Burst kind, bool negative) {
  float v = 0.0f;
  switch (kind) {
    case Burst::NaN: v = std::numeric_limits<float>::quiet_NaN(); break;
    case Burst::Infinity: v = std::numeric_limits<float>::infinity(); break;
    case Burst::NegativeInfinity: v = -std::numeric_limits<float>::infinity(); break;
    case Burst::FloatMax: v = std::numeric_limits<float>::max(); break;
    case Burst::Huge: v = 1.0e35f; break;
    case Burst::Subnormal: v = std::numeric_limits<float>::denorm_min() * 3.0f; break;
  }
  return negative ? -v : v;
}

struct Figures {
  double audioSeconds = 0.0;
  double wallSeconds = 0.0;
  std::size_t blocks = 0;
  std::size_t failedBlocks = 0;
  std::size_t nonFiniteSamples = 0;
  std::size_t unboundedBlocks = 0;
  double largestOutputToBound = 0.0;  // the largest output peak over its bound
  std::size_t automationQueues = 0;
  std::size_t rawEdits = 0;
  std::size_t bursts = 0;
  std::size_t restores = 0;
  std::size_t reconfigurations = 0;
  std::size_t qualityChanges = 0;
  std::size_t reprepareBlocks = 0;       // blocks that re-prepared (allocations allowed)
  std::size_t allocatingBlocks = 0;      // blocks that allocated without a quality change
  std::size_t packets = 0;
  std::size_t invalidPackets = 0;
};

// A processor and its controller under a hostile host; one call of step() is one audio block and
// the UI thread's turn after it.
class Soak {
 public:
  explicit Soak(std::uint64_t seed) : random_(seed), noise_(seed) {
    pair_.controller().spectrumEnabled(true);
    channels_ = 2;
    sidechainChannels_ = 2;
    maxBlock_ = pair_.processor().layout().maxBlock;
    sampleRate_ = pair_.processor().layout().sampleRate;
    resize();
  }

  void run(double seconds) {
    const auto started = std::chrono::steady_clock::now();
    while (figures.audioSeconds < seconds && figures.failedBlocks == 0) step();
    settle();
    figures.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  Figures figures;

  PluginPair& pair() { return pair_; }

 private:
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }

  void resize() {
    main_.assign(static_cast<std::size_t>(channels_), Signal(static_cast<std::size_t>(maxBlock_)));
    sidechain_.assign(static_cast<std::size_t>(sidechainChannels_),
                      Signal(static_cast<std::size_t>(maxBlock_)));
    out_.assign(static_cast<std::size_t>(channels_), Signal(static_cast<std::size_t>(maxBlock_)));
  }

  // A valid raw value of a parameter, or the current one for quality settings unless allowed.
  float randomRaw(std::size_t index) {
    const ParameterDescriptor& d = parameter_descriptor(index);
    if (d.step > 0.0f) {
      const auto steps = static_cast<std::size_t>(d.maximum - d.minimum);
      return d.minimum + static_cast<float>(pick(steps + 1));
    }
    return static_cast<float>(uniform(d.minimum, d.maximum));
  }

  // Quality changes are rare and expensive settings do not last: the costliest ones run slower
  // than real time.
  std::size_t pickParameter() {
    for (;;) {
      const std::size_t index = pick(kParameterCount);
      if (!isQualityParameter(index) || chance(0.02)) return index;
    }
  }

  void reconfigure() {
    Processor& p = *pair_.processor();
    ASSERT_EQ(p.setProcessing(false), kResultOk);
    ASSERT_EQ(p.setActive(false), kResultOk);
    constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};
    constexpr int32 kBlocks[] = {32, 128, 256, 512, 1024, 2048};
    sampleRate_ = kRates[pick(std::size(kRates))];
    maxBlock_ = kBlocks[pick(std::size(kBlocks))];
    channels_ = chance(0.7) ? 2 : 1;
    sidechainChannels_ = channels_ == 2 || chance(0.5) ? 2 : 1;
    SpeakerArrangement inputs[] = {channels_ == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono,
                                   sidechainChannels_ == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono};
    SpeakerArrangement outputs[] = {inputs[0]};
    ASSERT_EQ(p.setBusArrangements(inputs, 2, outputs, 1), kResultOk);
    ProcessSetup setup{chance(0.8) ? kRealtime : kPrefetch, kSample32, maxBlock_, sampleRate_};
    ASSERT_EQ(p.setupProcessing(setup), kResultOk);
    ASSERT_EQ(p.setActive(true), kResultOk);
    ASSERT_EQ(p.setProcessing(true), kResultOk);
    resize();
    ++figures.reconfigurations;
  }

  void restoreState() {
    const RawState saved = pair_.processor().saved();  // decodes: only valid values
    EXPECT_TRUE(valid_raw_state(saved));
    RawState state = saved;
    if (chance(0.5)) {
      for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (!isQualityParameter(i)) state[i] = randomRaw(i);
      }
    }
    ASSERT_EQ(pair_.processor().restore(state), kResultOk);
    MemoryStream stream;
    ASSERT_TRUE(encode_state(&stream, state));
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(pair_.controller().setComponentState(&stream), kResultOk);
    ++figures.restores;
  }

  void fillInput(std::size_t n) {
    for (std::size_t c = 0; c < main_.size(); ++c) {
      for (std::size_t t = 0; t < n; ++t) {
        phase_[c] += 2.0 * 3.141592653589793 * toneHz_[c] / sampleRate_;
        main_[c][t] = static_cast<float>(level_ * (0.6 * std::sin(phase_[c]))) +
                      static_cast<float>(level_) * 0.2f * noise_.next();
      }
    }
    for (auto& channel : sidechain_) {
      for (std::size_t t = 0; t < n; ++t) channel[t] = 0.3f * noise_.next();
    }
    if (chance(0.002)) {  // a new tone and level now and then
      level_ = std::pow(10.0, uniform(-60.0, 0.0) / 20.0);
      for (double& hz : toneHz_) hz = uniform(40.0, 15000.0);
    }
    if (chance(0.004)) {  // a broken upstream plug-in
      const Burst kind = kBursts[pick(std::size(kBursts))];
      Signals& bus = chance(0.75) || sidechain_.empty() ? main_ : sidechain_;
      const std::size_t at = pick(n);
      const std::size_t length = std::min(n - at, 1 + pick(64));
      for (auto& channel : bus) {
        for (std::size_t t = at; t < at + length; ++t) channel[t] = burstValue(kind, chance(0.5));
      }
      ++figures.bursts;
    }
  }

  // The largest finite input the output may still carry, scaled by the input trim it went in with.
  float inputPeak(std::size_t n) {
    const RawState model = pair_.processor()->modelValues();
    const float inputGain = decibelsToGain(model[to_index(ParameterIndex::InputTrim)]);
    float peak = 0.0f;
    for (const auto& channel : main_) {
      for (std::size_t t = 0; t < n; ++t) {
        if (std::isfinite(channel[t])) peak = std::max(peak, std::fabs(channel[t]) * inputGain);
      }
    }
    for (const auto& channel : sidechain_) {
      for (std::size_t t = 0; t < n; ++t) {
        if (std::isfinite(channel[t])) peak = std::max(peak, std::fabs(channel[t]));
      }
    }
    return peak;
  }

  void step() {
    // Host events between blocks: a project restored, a new set-up, the editor opened or closed.
    if (chance(0.002)) restoreState();
    if (chance(0.001)) reconfigure();
    if (chance(0.001)) pair_.controller().spectrumEnabled(chance(0.7));

    const auto n = static_cast<std::size_t>(1 + pick(static_cast<std::size_t>(maxBlock_)));
    fillInput(n);

    // Host automation: a few queues, points anywhere in the block, now and then a bad value.
    std::vector<ParameterQueue> queues;
    if (chance(0.15)) {
      const std::size_t count = 1 + pick(3);
      for (std::size_t q = 0; q < count; ++q) {
        const std::size_t index = pickParameter();
        std::vector<ParameterQueue::Point> points;
        const std::size_t pointCount = 1 + pick(3);
        for (std::size_t k = 0; k < pointCount; ++k) {
          double value = uniform(0.0, 1.0);
          if (chance(0.05)) {
            constexpr double kBad[] = {std::numeric_limits<double>::quiet_NaN(), -0.5, 1.5,
                                       std::numeric_limits<double>::infinity()};
            value = kBad[pick(std::size(kBad))];
          }
          points.emplace_back(static_cast<int32>(pick(n)), value);
        }
        queues.emplace_back(static_cast<ParamID>(kParameterIdBase + index), std::move(points));
        ++figures.automationQueues;
      }
    }
    ParameterChanges changes(std::move(queues));

    // Editor edits through the controller, which sends them to the processor.
    if (chance(0.05)) {
      const std::size_t index = pickParameter();
      pair_.controller().editRaw(to_parameter(index), randomRaw(index));
      ++figures.rawEdits;
    }
    pair_.handler.calls.clear();

    const bool withSidechain = chance(0.8);
    const RawState modelBefore = pair_.processor()->modelValues();
    const float peakIn = inputPeak(n);
    recentPeaks_.push_back({n, peakIn});
    recentSamples_ += n;
    // The output depends on the input of the last two frames and the longest filter (the largest
    // transform, 4096 · 8 samples at 96 kHz and 4x).
    while (recentSamples_ - recentPeaks_.front().samples > 2 * 4096 + 8 * 4096) {
      recentSamples_ -= recentPeaks_.front().samples;
      recentPeaks_.pop_front();
    }

    std::size_t allocations = 0;
    tresult result = kResultFalse;
    {
      const orq::test::AllocationScope scope;
      result = pair_.processor().processRange(main_, withSidechain ? &sidechain_ : nullptr, out_, 0,
                                              static_cast<int32>(n), &changes);
      allocations = scope.allocations();
    }
    ++figures.blocks;
    figures.audioSeconds += static_cast<double>(n) / sampleRate_;
    if (result != kResultOk) {
      ++figures.failedBlocks;
      const RawState m = pair_.processor()->modelValues();
      ADD_FAILURE() << "block " << figures.blocks << " of " << n << " samples failed at "
                    << sampleRate_ << " Hz, B " << maxBlock_ << ", " << channels_
                    << " channels; oversample " << m[to_index(ParameterIndex::Oversample)]
                    << ", resolution " << m[to_index(ParameterIndex::Resolution)] << ", engine "
                    << (pair_.processor()->isEngineReady() ? "ready" : "not ready")
                    << ", band solo " << m[0] << " band " << m[1];
      return;
    }

    const RawState modelAfter = pair_.processor()->modelValues();
    bool qualityChanged = false;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      if (isQualityParameter(i) && modelAfter[i] != modelBefore[i]) qualityChanged = true;
    }
    if (qualityChanged) ++figures.qualityChanges;
    if (allocations > 0) {
      if (qualityChanged) ++figures.reprepareBlocks;
      else ++figures.allocatingBlocks;
    }
    if ((modelAfter[to_index(ParameterIndex::Oversample)] != 0.0f ||
         modelAfter[to_index(ParameterIndex::Resolution)] != 1.0f) &&
        chance(0.02)) {
      // Finer settings cost up to more than real time: they last a few dozen blocks, then the
      // factory quality returns.
      pair_.controller().editRaw(ParameterIndex::Oversample, 0.0f);
      pair_.controller().editRaw(ParameterIndex::Resolution, 1.0f);
    }

    // 16 (24 dB) covers delta, mid/side and the ripple of the overlap-add. The band-solo audition
    // filter keeps its running state when it is retuned, so a jump of its frequency (a node or a
    // node frequency automated while soloing) rings for a few dozen milliseconds: 128 (42 dB) there.
    const bool soloing = modelAfter[to_index(ParameterIndex::BandSoloOn)] >= 0.5f &&
                         modelAfter[to_index(ParameterIndex::SelectedBand)] >= 0.0f;
    float bound = 0.0f;
    for (const auto& r : recentPeaks_) bound = std::max(bound, r.peak);
    bound = bound * std::max(1.0f, decibelsToGain(modelAfter[to_index(ParameterIndex::Trim)])) *
                (soloing ? 128.0f : 16.0f) +
            1.0e-6f;
    float peakOut = 0.0f;
    for (const auto& channel : out_) {
      for (std::size_t t = 0; t < n; ++t) {
        if (!std::isfinite(channel[t])) ++figures.nonFiniteSamples;
        else peakOut = std::max(peakOut, std::fabs(channel[t]));
      }
    }
    if (peakOut > bound) ++figures.unboundedBlocks;
    figures.largestOutputToBound =
        std::max(figures.largestOutputToBound, static_cast<double>(peakOut / bound));

    pair_.serviceUiThread();
    checkPackets();
  }

  void checkPackets() {
    for (const SpectrumPacket& packet : pair_.host.delivered) {
      ++figures.packets;
      if (!valid_spectrum_packet(packet)) ++figures.invalidPackets;
    }
    pair_.host.delivered.clear();
  }

  // No more edits: the processor takes what is left and the controller follows its packets.
  void settle() {
    pair_.controller().spectrumEnabled(true);
    const auto interval = static_cast<std::size_t>(sampleRate_ / 60.0) + 1;
    for (int k = 0; k < 4; ++k) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(maxBlock_), interval);
      for (auto& channel : main_) std::fill(channel.begin(), channel.end(), 0.0f);
      std::size_t done = 0;
      while (done < interval) {
        ASSERT_EQ(pair_.processor().processRange(main_, nullptr, out_, 0, static_cast<int32>(n)),
                  kResultOk);
        done += n;
      }
      pair_.serviceUiThread();
      checkPackets();
    }
  }

  PluginPair pair_{true};
  std::mt19937_64 random_;
  Noise noise_;
  int32 channels_ = 2;
  int32 sidechainChannels_ = 2;
  int32 maxBlock_ = 256;
  double sampleRate_ = 48000.0;
  Signals main_, sidechain_, out_;
  double level_ = 0.25;
  double toneHz_[2] = {1000.0, 3100.0};
  double phase_[2] = {0.0, 0.0};
  struct RecentPeak {
    std::size_t samples;
    float peak;
  };
  std::deque<RecentPeak> recentPeaks_;
  std::size_t recentSamples_ = 0;
};

TEST(Soak, HostileHostForMinutesOfAudio) {
  Soak soak(20261215);
  soak.run(soakSeconds());
  const Figures& f = soak.figures;
  std::printf(
      "[ measured ] %.1f s of audio in %.1f s: %zu blocks, %zu automation queues, %zu raw edits, "
      "%zu bursts, %zu restores, %zu reconfigurations, %zu quality changes (%zu re-preparing "
      "blocks), %zu packets; largest output peak / bound %.3g\n",
      f.audioSeconds, f.wallSeconds, f.blocks, f.automationQueues, f.rawEdits, f.bursts,
      f.restores, f.reconfigurations, f.qualityChanges, f.reprepareBlocks, f.packets,
      f.largestOutputToBound);

  EXPECT_EQ(f.failedBlocks, 0u);
  EXPECT_EQ(f.nonFiniteSamples, 0u);
  EXPECT_EQ(f.unboundedBlocks, 0u);
  EXPECT_EQ(f.allocatingBlocks, 0u) << "blocks that allocated without a quality change";
  EXPECT_EQ(f.invalidPackets, 0u);
  EXPECT_GT(f.packets, 0u);
  EXPECT_GT(f.bursts, 0u);
  EXPECT_GT(f.restores, 0u);
  EXPECT_GT(f.reconfigurations, 0u);

  // The saved state is the model, and the controller has followed the processor.
  const RawState model = soak.pair().processor()->modelValues();
  EXPECT_TRUE(valid_raw_state(model));
  EXPECT_EQ(soak.pair().processor().saved(), model);
  MemoryStream stream;
  ASSERT_EQ(soak.pair().controller().getState(&stream), kResultOk);
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  RawState controllerState{};
  ASSERT_TRUE(decode_state(&stream, controllerState));
  EXPECT_EQ(controllerState, model);
}

// After a burst of bad input the output returns to that of the same input with silence in place
// of the burst (what the plug-in reads for a non-finite sample): at once for NaN and infinities,
// and for finite values far out of range within a few hops once the burst has left the analysis
// window and the latency (two frames of F samples), as the detector releases.
class BurstRecovery : public ::testing::TestWithParam<Burst> {};

TEST_P(BurstRecovery, OutputReturnsToTheRunWithSilenceInstead) {
  constexpr std::size_t kLength = 48000 * 2;
  constexpr std::size_t kBurstAt = 48000;
  constexpr std::size_t kBurstLength = 64;
  constexpr std::size_t kBlock = 256;
  const Signal tone = sum(sine(kLength, 1000.0, 0.5f, 48000.0), noise(kLength, 5, 0.05f));
  Signals silenced = {tone, tone};
  Signals broken = silenced;
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t t = kBurstAt; t < kBurstAt + kBurstLength; ++t) {
      silenced[c][t] = 0.0f;
      broken[c][t] = burstValue(GetParam(), (t & 1) != 0);
    }
  }

  HostedProcessor reference;
  HostedProcessor hit;
  const Signals expected = reference.run(silenced, nullptr, kBlock);
  const Signals got = hit.run(broken, nullptr, kBlock);
  const std::size_t frame = hit.frameSize();
  const std::size_t hop = hit->engineAssets().state()->geometry.hop;

  // The end of the last block whose error is above -60 dB of the reference.
  std::size_t lastBad = 0;
  for (std::size_t start = 0; start + kBlock <= kLength; start += kBlock) {
    double error = 0.0;
    double energy = 1.0e-12;
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t t = start; t < start + kBlock; ++t) {
        ASSERT_TRUE(std::isfinite(got[c][t])) << "sample " << t;
        const double d = static_cast<double>(got[c][t]) - static_cast<double>(expected[c][t]);
        error += d * d;
        energy += static_cast<double>(expected[c][t]) * static_cast<double>(expected[c][t]);
      }
    }
    if (error > 1.0e-6 * energy) lastBad = start + kBlock;
  }
  const Burst kind = GetParam();
  if (kind == Burst::NaN || kind == Burst::Infinity || kind == Burst::NegativeInfinity) {
    EXPECT_EQ(lastBad, 0u) << "a non-finite sample is read as silence";
    return;
  }
  const std::size_t passed = kBurstAt + kBurstLength + 2 * frame;
  const double hops =
      lastBad <= passed ? 0.0 : static_cast<double>(lastBad - passed) / static_cast<double>(hop);
  std::printf("[ measured ] back to the silenced run %.1f hops after the burst left the window "
              "and the latency\n",
              hops);
  EXPECT_LE(hops, 32.0);
}

std::string burstName(const ::testing::TestParamInfo<Burst>& burst) {
  constexpr const char* kNames[] = {"NaN",      "Infinity", "NegativeInfinity",
                                    "FloatMax", "Huge",     "Subnormal"};
  return kNames[static_cast<std::size_t>(burst.param)];
}

INSTANTIATE_TEST_SUITE_P(Bursts, BurstRecovery, ::testing::ValuesIn(kBursts), burstName);

}  // namespace
}  // namespace orq::qelm::test_plugin
