// The audio callback: buffer checks, segmenting, parameter queues, input reading, sidechain and
// mid/side routing, the host's bypass and the band-solo filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "parameters/value_mapping.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/processor/hosted_processor.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

Signals stereoNoise(std::size_t length, std::uint64_t seed) {
  return {noise(length, seed, 0.3f), noise(length, seed + 100, 0.3f)};
}

// out[c][t + delay] == in[c][t] for every t the output covers, and zeros before.
void expectDelayedCopy(const Signals& in, const Signals& out, std::size_t delay) {
  ASSERT_EQ(in.size(), out.size());
  for (std::size_t c = 0; c < in.size(); ++c) {
    for (std::size_t t = 0; t < out[c].size(); ++t) {
      const float expected = t < delay ? 0.0f : in[c][t - delay];
      ASSERT_EQ(out[c][t], expected) << "channel " << c << " sample " << t;
    }
  }
}

TEST(Processing, BuffersAHostMustGive) {
  HostedProcessor hosted;
  Processor& p = *hosted;
  Signal l(64, 0.1f), r(64, 0.1f), o0(64, 7.0f), o1(64, 7.0f);
  float* in[] = {l.data(), r.data()};
  float* out[] = {o0.data(), o1.data()};
  float* outWithNull[] = {o0.data(), nullptr};

  struct Case {
    const char* name;
    int32 numSamples, sampleSize, numInputs, inChannels, numOutputs, outChannels;
    float** outBuffers;
    bool nullInputs;
    tresult result;
  };
  const Case cases[] = {
      {"good", 64, kSample32, 1, 2, 1, 2, out, false, kResultOk},
      {"negative count", -1, kSample32, 1, 2, 1, 2, out, false, kResultFalse},
      {"64-bit", 64, kSample64, 1, 2, 1, 2, out, false, kResultFalse},
      {"no input bus", 64, kSample32, 0, 2, 1, 2, out, false, kResultFalse},
      {"no input array", 64, kSample32, 1, 2, 1, 2, out, true, kResultFalse},
      {"no output bus", 64, kSample32, 1, 2, 0, 2, out, false, kResultFalse},
      {"mono input", 64, kSample32, 1, 1, 1, 2, out, false, kResultFalse},
      {"mono output", 64, kSample32, 1, 2, 1, 1, out, false, kResultFalse},
      {"no output pointers", 64, kSample32, 1, 2, 1, 2, nullptr, false, kResultFalse},
      {"null output channel", 64, kSample32, 1, 2, 1, 2, outWithNull, false, kResultFalse},
      {"no samples, no buffers", 0, kSample32, 0, 0, 0, 0, nullptr, true, kResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(o0.begin(), o0.end(), 7.0f);
    AudioBusBuffers input{};
    input.numChannels = c.inChannels;
    input.channelBuffers32 = in;
    AudioBusBuffers output{};
    output.numChannels = c.outChannels;
    output.channelBuffers32 = c.outBuffers;
    output.silenceFlags = 3;
    ProcessData data;
    data.symbolicSampleSize = c.sampleSize;
    data.numSamples = c.numSamples;
    data.numInputs = c.numInputs;
    data.inputs = c.nullInputs ? nullptr : &input;
    data.numOutputs = c.numOutputs;
    data.outputs = c.numOutputs > 0 ? &output : nullptr;
    EXPECT_EQ(p.process(data), c.result);
    if (c.result == kResultOk && c.numSamples > 0) {
      EXPECT_NE(o0[0], 7.0f);
      EXPECT_EQ(output.silenceFlags, 3u);  // still within the latency: both channels silent
    } else {
      EXPECT_EQ(o0[0], 7.0f);  // refused blocks leave the output as the host gave it
    }
  }
}

TEST(Processing, OutputBusOfTwoChannelsForAMonoProcessorIsRefused) {
  HostedProcessor hosted({.main = SpeakerArr::kMono, .sidechain = SpeakerArr::kMono});
  const Signals main{noise(64, 1, 0.2f)};
  Signals stereoOut(2, Signal(64, 0.0f));
  EXPECT_EQ(hosted.processRange(main, nullptr, stereoOut, 0, 64), kResultFalse);
  Signals monoOut(1, Signal(64, 0.0f));
  EXPECT_EQ(hosted.processRange(main, nullptr, monoOut, 0, 64), kResultOk);
}

TEST(Processing, ParametersOnlyBlockReachesModelAndEngine) {
  HostedProcessor hosted;
  ParameterChanges changes({ParameterQueue(id(ParameterIndex::Depth),
                                           {{0, normalized(ParameterIndex::Depth, -12.0f)}})});
  ASSERT_EQ(hosted.flush(&changes), kResultOk);
  EXPECT_EQ(hosted->modelValues()[to_index(ParameterIndex::Depth)], -12.0f);
  EXPECT_FALSE(hosted->hasUnappliedChanges());
  EXPECT_EQ(hosted.saved()[to_index(ParameterIndex::Depth)], -12.0f);

  // Output buffers that come with a block of no samples are not written.
  Signals main = stereoNoise(16, 3);
  Signals out(2, Signal(16, 5.0f));
  EXPECT_EQ(hosted.processRange(main, nullptr, out, 0, 0), kResultOk);
  EXPECT_EQ(out[0][0], 5.0f);
}

TEST(Processing, UnknownOrUnreadableQueuesAreSkipped) {
  HostedProcessor hosted;
  ParameterChanges changes({
      ParameterQueue(999, {{0, 0.5}}),
      ParameterQueue(1057, {{0, 0.5}}),
      ParameterQueue(id(ParameterIndex::Mix), {}),
      ParameterQueue(id(ParameterIndex::Trim), {{0, 0.5}}, false),
      ParameterQueue(id(ParameterIndex::Depth), {{0, 1.5}}),  // refused by the model
      ParameterQueue(id(ParameterIndex::StereoLink), {{0, 0.25}}),
  });
  ASSERT_EQ(hosted.flush(&changes), kResultOk);
  RawState expected = factory_raw_state();
  expected[to_index(ParameterIndex::StereoLink)] = 25.0f;
  EXPECT_EQ(hosted->modelValues(), expected);
}

TEST(Processing, LongBlocksAreCutIntoSegmentsOfTheMaximumBlockSize) {
  const Signals main = stereoNoise(3000, 5);
  HostedProcessor byMaximum({.maxBlock = 256});
  const Signals reference = byMaximum.run(main, nullptr, 256);
  HostedProcessor longBlocks({.maxBlock = 256});
  const Signals segmented = longBlocks.run(main, nullptr, 1000);
  EXPECT_EQ(segmented, reference);
}

TEST(Processing, OutputDoesNotDependOnTheHostsBlockSize) {
  // The frame grid counts from the last reset, so the same start gives the same output whatever
  // the host's block size, from single samples to blocks of the largest size.
  const Signals main = stereoNoise(20000, 6);
  HostedProcessor referenceHost({.maxBlock = 8192});
  const Signals reference = referenceHost.run(main, nullptr, 8192);
  for (const int32 block : {1, 3, 64, 256, 1000, 4095, 8192}) {
    SCOPED_TRACE(block);
    HostedProcessor hosted({.maxBlock = 8192});
    EXPECT_EQ(hosted.run(main, nullptr, block), reference);
  }
}

TEST(Processing, SilenceFlagsMarkExactlyTheSilentOutputChannels) {
  // Left noise, right silence: every block's flags must match what the block holds.
  constexpr int32 kBlock = 512;
  const Signals main = {noise(8192, 9, 0.3f), Signal(8192, 0.0f)};
  for (const bool hostBypass : {false, true}) {
    SCOPED_TRACE(hostBypass ? "host bypass" : "processing");
    HostedProcessor hosted({.maxBlock = kBlock});
    ASSERT_EQ(hosted.edit(ParameterIndex::HostBypass, hostBypass ? 1.0f : 0.0f), kResultOk);
    Signals out(2, Signal(8192, 1.0f));
    for (std::size_t t = 0; t < 8192; t += kBlock) {
      float* in[] = {const_cast<float*>(main[0].data()) + t, const_cast<float*>(main[1].data()) + t};
      float* outs[] = {out[0].data() + t, out[1].data() + t};
      AudioBusBuffers input = busBuffers(2, in);
      AudioBusBuffers output = busBuffers(2, outs, 0);
      ProcessData data;
      data.symbolicSampleSize = kSample32;
      data.numSamples = kBlock;
      data.numInputs = 1;
      data.inputs = &input;
      data.numOutputs = 1;
      data.outputs = &output;
      ASSERT_EQ(hosted->process(data), kResultOk);
      uint64 silent = 0;
      for (std::size_t c = 0; c < 2; ++c) {
        const auto begin = out[c].begin() + static_cast<std::ptrdiff_t>(t);
        if (std::all_of(begin, begin + kBlock, [](float x) { return x == 0.0f; })) {
          silent |= uint64{1} << c;
        }
      }
      // The right channel stays silent; the left one is heard from F samples on (in host bypass
      // not before).
      EXPECT_NE(silent & 2u, 0u) << "block at " << t;
      if (t >= 2048) {
        EXPECT_EQ(silent & 1u, 0u) << "block at " << t;
      } else if (hostBypass) {
        EXPECT_EQ(silent, 3u) << "block at " << t;
      }
      EXPECT_EQ(output.silenceFlags, silent) << "block at " << t;
    }
  }
}

TEST(Processing, OnlyTheLastPointOfAQueueCountsFromTheStartOfTheBlock) {
  // Host Bypass switched on at offset 10 and off again at 200: the whole block is processed.
  // Switched off at 10 and on at 200: the whole block is the delayed input.
  const std::size_t f = 2048;
  const Signals main = stereoNoise(2 * f, 6);
  HostedProcessor plain;
  const Signals processed = plain.run(main, nullptr, static_cast<int32>(f));

  for (bool bypassLast : {false, true}) {
    SCOPED_TRACE(bypassLast ? "last point on" : "last point off");
    HostedProcessor hosted({.maxBlock = static_cast<int32>(f)});
    Signals out(2, Signal(2 * f, 0.0f));
    for (std::size_t block = 0; block < 2; ++block) {
      ParameterChanges changes(
          {ParameterQueue(id(ParameterIndex::HostBypass),
                          {{10, bypassLast ? 0.0 : 1.0}, {200, bypassLast ? 1.0 : 0.0}})});
      ASSERT_EQ(hosted.processRange(main, nullptr, out, block * f, static_cast<int32>(f), &changes),
                kResultOk);
    }
    if (bypassLast) {
      expectDelayedCopy(main, out, f);
    } else {
      EXPECT_EQ(out, processed);
    }
  }
}

TEST(Processing, HostBypassDelaysTheInputByTheLatencyInStereoAndMono) {
  for (SpeakerArrangement arrangement : {SpeakerArr::kStereo, SpeakerArr::kMono}) {
    SCOPED_TRACE(arrangement == SpeakerArr::kMono ? "mono" : "stereo");
    HostedProcessor hosted({.main = arrangement, .sidechain = arrangement});
    ASSERT_EQ(hosted.edit(ParameterIndex::HostBypass, 1.0f), kResultOk);
    Signals main = stereoNoise(5000, 7);
    main.resize(hosted.channels());
    const Signals out = hosted.run(main, nullptr, 300);
    expectDelayedCopy(main, out, 2048);
  }
}

TEST(Processing, SidechainSoloWithoutASidechainIsSilent) {
  HostedProcessor hosted;
  ASSERT_EQ(hosted.edit(ParameterIndex::SidechainSoloOn, 1.0f), kResultOk);
  const Signals main = stereoNoise(4096 + 512, 8);
  // No second input bus at all.
  Signals out = hosted.run(main, nullptr, 512);
  for (const Signal& channel : out) {
    for (float v : channel) ASSERT_EQ(v, 0.0f);
  }
  // A sidechain bus without buffers.
  const Signals noBuffers;
  out = hosted.run(main, &noBuffers, 512);
  for (const Signal& channel : out) {
    for (float v : channel) ASSERT_EQ(v, 0.0f);
  }
}

TEST(Processing, MonoMainHearsTheAverageOfAStereoSidechain) {
  HostedProcessor hosted({.main = SpeakerArr::kMono, .sidechain = SpeakerArr::kStereo});
  ASSERT_EQ(hosted.edit(ParameterIndex::Sidechain, 1.0f), kResultOk);
  ASSERT_EQ(hosted.edit(ParameterIndex::SidechainSoloOn, 1.0f), kResultOk);
  const Signals main{noise(4096, 9, 0.3f)};
  const Signals sidechain = stereoNoise(4096, 10);
  const Signals out = hosted.run(main, &sidechain, 256);
  for (std::size_t t = 2048; t < 4096; ++t) {
    ASSERT_EQ(out[0][t], (sidechain[0][t - 2048] + sidechain[1][t - 2048]) * 0.5f) << t;
  }
}

TEST(Processing, SidechainSoloPlaysTheDelayedKeyPerChannel) {
  HostedProcessor hosted;
  ASSERT_EQ(hosted.edit(ParameterIndex::SidechainSoloOn, 1.0f), kResultOk);
  const Signals main = stereoNoise(4096, 11);
  const Signals sidechain = stereoNoise(4096, 12);
  expectDelayedCopy(sidechain, hosted.run(main, &sidechain, 512), 2048);
}

TEST(Processing, MidSideEncodingAndDecodingCancel) {
  // The core's own bypass passes its main input through, delayed: in mid/side mode the output is
  // then the input again (up to float rounding of (l + r) and (l - r)).
  HostedProcessor hosted;
  ASSERT_EQ(hosted.edit(ParameterIndex::StereoMode, 1.0f), kResultOk);
  ASSERT_EQ(hosted.edit(ParameterIndex::Bypass, 1.0f), kResultOk);
  const Signals main = stereoNoise(6000, 13);
  const Signals out = hosted.run(main, nullptr, 256);
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t t = 2048; t < 6000; ++t) {
      ASSERT_NEAR(out[c][t], main[c][t - 2048], 1e-5f) << c << " " << t;
    }
  }
}

TEST(Processing, NonFiniteAndSilentInputReadsAsZero) {
  const Signals clean = stereoNoise(4096, 14);
  Signals dirty = clean;
  dirty[0][100] = std::numeric_limits<float>::quiet_NaN();
  dirty[1][3000] = std::numeric_limits<float>::infinity();
  Signals zeroed = clean;
  zeroed[0][100] = 0.0f;
  zeroed[1][3000] = 0.0f;

  HostedProcessor a, b;
  const Signals fromDirty = a.run(dirty);
  EXPECT_EQ(fromDirty, b.run(zeroed));

  // Channels the host flags as silent, and missing channel pointers, read as silence.
  HostedProcessor flagged, missing, silent;
  Signals outFlagged(2, Signal(512)), outMissing(2, Signal(512));
  const Signals zeros(2, Signal(512, 0.0f));
  const Signals expected = silent.run(zeros, nullptr, 512);
  {
    float* in[] = {const_cast<float*>(clean[0].data()), const_cast<float*>(clean[1].data())};
    float* out[] = {outFlagged[0].data(), outFlagged[1].data()};
    AudioBusBuffers input = busBuffers(2, in, 3);
    AudioBusBuffers output = busBuffers(2, out);
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 512;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    ASSERT_EQ(flagged->process(data), kResultOk);
    EXPECT_EQ(outFlagged, expected);

    AudioBusBuffers noPointers = busBuffers(2, nullptr);
    float* out2[] = {outMissing[0].data(), outMissing[1].data()};
    output.channelBuffers32 = out2;
    data.inputs = &noPointers;
    ASSERT_EQ(missing->process(data), kResultOk);
    EXPECT_EQ(outMissing, expected);
  }
}

TEST(Processing, InPlaceBuffersGiveTheSameResult) {
  const Signals main = stereoNoise(4096, 15);
  HostedProcessor separate, inPlace;
  const Signals expected = separate.run(main, nullptr, 256);
  Signals buffers = main;
  for (std::size_t t = 0; t < 4096; t += 256) {
    float* channels[] = {buffers[0].data() + t, buffers[1].data() + t};
    AudioBusBuffers input = busBuffers(2, channels);
    AudioBusBuffers output = busBuffers(2, channels);
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 256;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    ASSERT_EQ(inPlace->process(data), kResultOk);
  }
  EXPECT_EQ(buffers, expected);
}

TEST(Processing, BandSoloPlaysTheRemovedSignalThroughTheNodeFilter) {
  // Band solo on the high cut (node 5): the core runs fully wet in delta mode, even with the
  // user's bypass on, and the result is low-passed at the high cut's frequency.
  constexpr std::size_t kLength = 3 * 8192;
  const Signals main = {sum(noise(kLength, 16, 0.2f), sine(kLength, 3000.0, 0.5f, 48000.0)),
                        sum(noise(kLength, 17, 0.2f), sine(kLength, 3000.0, 0.5f, 48000.0))};
  HostedProcessor solo;
  ASSERT_EQ(solo.edit(ParameterIndex::BandSoloOn, 1.0f), kResultOk);
  ASSERT_EQ(solo.edit(ParameterIndex::SelectedBand, 5.0f), kResultOk);
  ASSERT_EQ(solo.edit(ParameterIndex::HighCutFreq, 2000.0f), kResultOk);
  ASSERT_EQ(solo.edit(ParameterIndex::Bypass, 1.0f), kResultOk);
  ASSERT_EQ(solo.edit(ParameterIndex::Mix, 20.0f), kResultOk);
  const Signals soloed = solo.run(main);
  const audition_math::AuditionPostFilter& filter = solo->auditionFilter();
  ASSERT_TRUE(filter.biquad.has_value());
  EXPECT_EQ(filter.last_controls.type, curves::InternalType::HighCut24);
  EXPECT_EQ(filter.last_controls.frequency, 2000.0f);
  EXPECT_EQ(filter.last_controls.q, 0.707f);

  // The same node settings without solo, fully wet delta, filtered here.
  HostedProcessor delta;
  ASSERT_EQ(delta.edit(ParameterIndex::HighCutFreq, 2000.0f), kResultOk);
  ASSERT_EQ(delta.edit(ParameterIndex::Delta, 1.0f), kResultOk);
  const Signals unfiltered = delta.run(main);
  Signals expected = unfiltered;
  audition_math::AuditionPostFilter reference;
  ASSERT_TRUE(reference.configure(filter.last_controls));
  for (std::size_t c = 0; c < 2; ++c) {
    for (float& v : expected[c]) {
      v = static_cast<float>(reference.biquad->process_sample(c, static_cast<double>(v)));
    }
  }
  EXPECT_EQ(soloed, expected);
  // The removed 3 kHz resonance is there, and the 2 kHz low-pass takes most of it away.
  const double removed = bandPower(unfiltered[0], 8192, kLength, 2900, 3100, 48000.0);
  EXPECT_GT(removed, 0.0);
  EXPECT_LT(bandPower(soloed[0], 8192, kLength, 2900, 3100, 48000.0), 0.2 * removed);
}

TEST(Processing, ASetupTheEngineCannotTakeIsRefusedAndThePreviousOneStays) {
  HostedProcessor hosted;
  hosted.stop();
  // A block size beyond what the engine takes: the preparation fails, so the set-up is refused
  // and the one accepted before (48 kHz, B = 256) stays in force.
  ProcessSetup huge{kRealtime, kSample32, 1 << 21, 48000.0};
  EXPECT_EQ(hosted->setupProcessing(huge), kResultFalse);
  EXPECT_EQ(hosted->setActive(true), kResultOk);
  EXPECT_TRUE(hosted->isEngineReady());
  EXPECT_EQ(hosted.flush(), kResultOk);
  // A host block longer than the accepted maximum runs in segments of that maximum, within the
  // buffers prepared for it, and gives the same output as the same audio in 256-sample blocks.
  const Signals main = stereoNoise(4096, 18);
  Signals out(2, Signal(4096, 7.0f));
  EXPECT_EQ(hosted.processRange(main, nullptr, out, 0, 4096), kResultOk);
  HostedProcessor reference;
  EXPECT_EQ(out, reference.run(main));
  ProcessSetup fine{kRealtime, kSample32, 512, 48000.0};
  EXPECT_EQ(hosted->setActive(false), kResultOk);
  EXPECT_EQ(hosted->setupProcessing(fine), kResultOk);
  EXPECT_EQ(hosted.flush(), kResultOk);
}

}  // namespace
}  // namespace orq::qelm::test_plugin
