// The processor's spectrum stream, seen from the host: the queue's configuration, the packets'
// timing, flags and content, the point axis, the neutral display under the host's bypass, and no
// allocation on the audio thread while packets go out. The controller is connected but only the
// packets themselves are examined here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/plugin_pair.h"
#include "plugin/processor/spectrum_points.h"
#include "support/allocation_counter.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace points = spectrum_points;

constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};

Signals resonanceOverNoise(std::size_t length, double rate) {
  return {sum(noise(length, 31, 0.1f), sine(length, 3000.0, 0.5f, rate)),
          sum(noise(length, 32, 0.1f), sine(length, 3000.0, 0.5f, rate))};
}

TEST(SpectrumPoints, AxisRunsFrom50HzTo20kHzAtEveryRate) {
  for (double rate : kRates) {
    SCOPED_TRACE(rate);
    points::Axis axis{};
    points::axis_frequencies(rate, axis);
    EXPECT_EQ(axis.front(), 50.0f);
    EXPECT_EQ(axis.back(), 20000.0f);
    for (std::size_t i = 1; i < axis.size(); ++i) ASSERT_GT(axis[i], axis[i - 1]) << i;
    // Evenly spaced in log frequency: the middle point is the geometric mean of the ends.
    EXPECT_NEAR(axis[767 / 2 + 1] / axis[767 / 2], axis[1] / axis[0], 1e-4);
  }
  // A rate below 40 kHz ends the axis at half the rate.
  points::Axis low{};
  points::axis_frequencies(16000.0, low);
  EXPECT_EQ(low.back(), 8000.0f);
}

TEST(SpectrumPoints, PointShowsTheDeepestGainWithinItsShare) {
  // N = 8192 at 48 kHz: 5.86 Hz per bin, so high points span many bins and low ones none.
  constexpr double kRate = 48000.0;
  constexpr std::uint64_t kFft = 8192;
  points::Axis axis{};
  points::axis_frequencies(kRate, axis);
  std::vector<float> row(kFft / 2 + 1);
  for (std::size_t b = 0; b < row.size(); ++b) row[b] = 0.5f + 0.5f * static_cast<float>(b) / 4096.0f;

  // Low point: its share holds no whole bin, so the value is interpolated between lo and hi.
  const points::PointBins low = points::point_bins(axis, 1, kRate, kFft, row.size());
  const double x = static_cast<double>(axis[1]) * kFft / kRate;
  EXPECT_EQ(low.lo, static_cast<std::size_t>(x));
  EXPECT_EQ(low.hi, low.lo + 1);
  EXPECT_GT(low.first, low.last);
  EXPECT_NEAR(points::point_gain(row, low), 0.5 + 0.5 * x / 4096.0, 1e-6);

  // High point: a dip on a bin inside its share, but not on lo or hi, sets its value.
  const std::size_t i = 700;
  const points::PointBins high = points::point_bins(axis, i, kRate, kFft, row.size());
  ASSERT_LT(high.first + 2, high.last);
  const float interpolated = points::point_gain(row, high);
  EXPECT_EQ(interpolated, row[high.first]);  // a rising row: its share's lowest bin
  row[high.last - 1] = 0.01f;
  EXPECT_EQ(points::point_gain(row, high), 0.01f);

  // The last point reaches the Nyquist bin at most.
  const points::PointBins top = points::point_bins(axis, 767, kRate, kFft, row.size());
  EXPECT_LE(top.hi, kFft / 2);
  EXPECT_LE(top.last, kFft / 2);
}

TEST(SpectrumPoints, ReductionIsNonNegativeDecibels) {
  const struct {
    float gain;
    float db;
  } cases[] = {{1.0f, 0.0f}, {0.1f, 20.0f}, {0.0f, 240.0f}, {1.5f, 0.0f}, {-1.0f, 240.0f}};
  for (const auto& c : cases) EXPECT_NEAR(points::reduction_db(c.gain), c.db, 1e-4) << c.gain;
}

TEST(SpectrumQueue, OnePacketPerBlockExceptOffline) {
  const struct {
    int32 mode;
    bool wanted;
  } cases[] = {{kRealtime, true}, {kPrefetch, true}, {kOffline, false}};
  for (const auto& c : cases) {
    DataExchangeHandler::Config config{};
    ProcessSetup setup{c.mode, kSample32, 256, 48000.0};
    EXPECT_EQ(Processor::configureSpectrumQueue(config, setup), c.wanted) << c.mode;
    if (!c.wanted) continue;
    EXPECT_EQ(config.blockSize, 27928u);
    EXPECT_EQ(config.numBlocks, 4u);
    EXPECT_EQ(config.alignment, DataExchangeHandler::Config{}.alignment);
    EXPECT_EQ(config.userContextID, 0x51454C4Du);
  }
}

TEST(SpectrumStream, FirstPacketAfterTheFourthCallbackThenCarryOver) {
  PluginPair pair(true);
  pair.controller().spectrumEnabled(true);
  const Signals main = resonanceOverNoise(256 * 30, 48000.0);
  Signals out(2, Signal(main[0].size()));
  std::vector<int> arrivals;  // callback numbers, from 1
  for (int k = 1; k <= 30; ++k) {
    const std::size_t before = pair.packets().size();
    ASSERT_EQ(pair.processor().processRange(main, nullptr, out, static_cast<std::size_t>(256 * (k - 1)), 256), kResultOk);
    pair.serviceUiThread();
    ASSERT_LE(pair.packets().size(), before + 1) << "at most one packet per callback";
    if (pair.packets().size() > before) arrivals.push_back(k);
  }
  // 1024 samples send the first (224 carried), 992 the second (192 carried), 960 the third...
  ASSERT_GE(arrivals.size(), 3u);
  EXPECT_EQ(arrivals[0], 4);
  EXPECT_EQ(arrivals[1], 7);
  EXPECT_EQ(arrivals[2], 10);
  for (std::size_t n = 0; n < arrivals.size(); ++n) {
    const int k = arrivals[n];
    EXPECT_EQ(256 * k / 800, static_cast<int>(n) + 1) << "packet " << n;
    EXPECT_LT(256 * (k - 1) / 800, static_cast<int>(n) + 1) << "packet " << n;
    // The points appear once a full window (2048 samples) has gone through.
    const SpectrumPacket& packet = pair.packets()[n];
    EXPECT_EQ(packet.sequence, n + 1);
    EXPECT_EQ(packet.flags, 256 * k >= 2048 ? 7u : 5u) << "packet " << n;
    EXPECT_EQ(packet.pointCount, 256 * k >= 2048 ? 768u : 0u) << "packet " << n;
    EXPECT_GT(packet.gainFrames, 0u);
  }
  EXPECT_EQ(arrivals.size(), 256u * 30u / 800u);
}

TEST(SpectrumStream, HostBypassShowsNoReduction) {
  for (bool bypass : {false, true}) {
    SCOPED_TRACE(bypass);
    PluginPair pair(true);
    ASSERT_EQ(pair.processor().edit(ParameterIndex::HostBypass, bypass ? 1.0f : 0.0f), kResultOk);
    pair.controller().spectrumEnabled(true);
    pair.run(resonanceOverNoise(24000, 48000.0));
    float deepest = 0.0f;
    std::size_t full = 0;
    for (const SpectrumPacket& packet : pair.packets()) {
      if (packet.flags != 7u) continue;
      ++full;
      for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < kSpectrumPointCount; ++i) {
          if (bypass) {
            ASSERT_EQ(packet.gain[c][i], 1.0f);
            ASSERT_EQ(packet.reductionDb[c][i], 0.0f);
          }
          deepest = std::max(deepest, packet.reductionDb[c][i]);
        }
      }
    }
    EXPECT_GT(full, 20u);
    if (!bypass) {
      EXPECT_GT(deepest, 3.0f);  // the same signal shows reduction without it
    }
  }
}

TEST(SpectrumStream, AxisEndsAndChannelsAtEveryRate) {
  for (double rate : kRates) {
    for (SpeakerArrangement arrangement : {SpeakerArr::kStereo, SpeakerArr::kMono}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, arrangement " << arrangement);
      PluginPair pair(true, {.sampleRate = rate, .maxBlock = 512, .main = arrangement,
                             .sidechain = arrangement});
      pair.controller().spectrumEnabled(true);
      const std::size_t length = pair.processor().frameSize() + static_cast<std::size_t>(rate / 20);
      Signals main = resonanceOverNoise(length, rate);
      main.resize(pair.processor().channels());
      pair.run(main, 512);
      ASSERT_FALSE(pair.packets().empty());
      const SpectrumPacket& last = pair.packets().back();
      ASSERT_EQ(last.flags, 7u);
      EXPECT_EQ(last.channelCount, pair.processor().channels());
      EXPECT_EQ(last.sampleRate, rate);
      EXPECT_EQ(last.frequency[0], 50.0f);
      EXPECT_EQ(last.frequency[767], 20000.0f);
      EXPECT_TRUE(valid_spectrum_packet(last));
      if (pair.processor().channels() == 1) {
        for (float v : last.gain[1]) ASSERT_EQ(v, 0.0f);  // channel 2 is left zero
      }
    }
  }
}

TEST(SpectrumStream, SendsWithoutAllocating) {
  PluginPair pair(true);
  pair.controller().spectrumEnabled(true);
  const Signals main = resonanceOverNoise(48000, 48000.0);
  Signals out(2, Signal(main[0].size()));
  std::size_t allocations = 0;
  for (std::size_t t = 0; t + 256 <= main[0].size(); t += 256) {
    {
      orq::test::AllocationScope scope;
      ASSERT_EQ(pair.processor().processRange(main, nullptr, out, t, 256), kResultOk);
      allocations += scope.allocations();
    }
    pair.serviceUiThread();
  }
  EXPECT_GE(pair.packets().size(), 55u);
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace orq::qelm::test_plugin
