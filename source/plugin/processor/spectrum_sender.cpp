// The spectrum stream toward the controller: the data-exchange queue's configuration and, on the
// audio thread, one packet every sampleRate / 60 samples while the controller asks for it. No
// allocation, no lock: the handler's block calls are lock-free.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/processor/processor.h"
#include "plugin/processor/spectrum_points.h"

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kPacketsPerSecond = 60.0;

bool on(const RawState& s, ParameterIndex parameter) noexcept {
  return s[to_index(parameter)] >= 0.5f;
}

// Host bypass, or the user's bypass while no band is auditioned (band solo runs the core even
// when bypassed): the display shows no reduction.
bool neutralDisplay(const RawState& s) noexcept {
  const float band = s[to_index(ParameterIndex::SelectedBand)];
  const bool bandSolo = on(s, ParameterIndex::BandSoloOn) && band >= 0.0f && band < 6.0f;
  return on(s, ParameterIndex::HostBypass) || (on(s, ParameterIndex::Bypass) && !bandSolo);
}

std::uint64_t packetInterval(double sampleRate) noexcept {
  const double interval = sampleRate / kPacketsPerSecond;
  if (!(interval >= 1.0)) return 1;  // also NaN
  return static_cast<std::uint64_t>(interval);
}

}  // namespace

bool Processor::configureSpectrumQueue(DataExchangeHandler::Config& config,
                                       const ProcessSetup& setup) {
  if (setup.processMode == kOffline) return false;
  config.blockSize = static_cast<uint32>(sizeof(SpectrumPacket));
  config.numBlocks = kSpectrumQueueBlockCount;
  config.userContextID = kSpectrumQueueContext;
  return true;
}

void Processor::sendSpectrum() noexcept {
  const bool requested = spectrumRequested.load(std::memory_order_relaxed);
  if (requested != spectrumWasRequested) {
    dataExchange.enable(requested);
    spectrumWasRequested = requested;
  }
  const std::uint64_t interval = packetInterval(sampleRate);
  if (!requested || processedSamples < interval) return;
  processedSamples %= interval;  // the rest counts toward the next packet

  const DataExchangeBlock block = dataExchange.getCurrentOrNewBlock();
  if (block.blockID == InvalidDataExchangeBlockID || block.data == nullptr ||
      block.size < sizeof(SpectrumPacket)) {
    return;  // levels and gains keep accumulating for the next attempt
  }

  SpectrumPacket& packet = outgoing;
  std::memset(static_cast<void*>(&packet), 0, sizeof packet);
  const RawState s = model.snapshot();
  packet.version = kSpectrumPacketVersion;
  packet.flags = kPacketHasRawState | kPacketHasPeak;
  packet.channelCount = static_cast<std::uint32_t>(mainChannels);
  packet.sequence = ++packetSequence;
  packet.sampleRate = sampleRate;
  packet.rawState = s;
  packet.peak = peakLevel;
  packet.gainFrames = gainFrames;
  packet.editsTaken = editsTaken;

  // The points need a full window of audio since the last reset or preparation.
  const std::uint64_t window = core.window_length();
  if (core.prepared() && !core.frame_gain(0).empty() && window > 0 && filledSamples == window) {
    packet.flags |= kPacketHasPoints;
    packet.pointCount = static_cast<std::uint32_t>(kSpectrumPointCount);
    if (!std::isfinite(sampleRate) || core.fft_size() < 2 ||
        sampleRate / 2.0 < spectrum_points::kLowestFrequency) {
      dataExchange.discardCurrentBlock();
      return;
    }
    fillSpectrumPoints(packet, s);
  }

  std::memcpy(block.data, &packet, sizeof packet);
  if (!dataExchange.sendCurrentBlock()) return;
  peakLevel = {0.0f, 0.0f};
  gainFrames = 0;
  for (auto& row : displayGain) std::fill(row.begin(), row.end(), 1.0f);
}

void Processor::fillSpectrumPoints(SpectrumPacket& packet, const RawState& s) const noexcept {
  spectrum_points::axis_frequencies(sampleRate, packet.frequency);
  const bool neutral = neutralDisplay(s);
  const std::uint64_t fftSize = core.fft_size();
  for (std::size_t c = 0; c < packet.channelCount && c < 2; ++c) {
    // The lowest gain per bin since the last packet, or the frame's current gain when no frame
    // has run since then.
    const std::span<const float> row =
        gainFrames > 0 ? std::span<const float>(displayGain[c]) : core.frame_gain(c);
    for (std::size_t i = 0; i < kSpectrumPointCount; ++i) {
      float v = 1.0f;
      if (!neutral) {
        const spectrum_points::PointBins bins =
            spectrum_points::point_bins(packet.frequency, i, sampleRate, fftSize, row.size());
        v = spectrum_points::point_gain(row, bins);
      }
      packet.gain[c][i] = v;
      packet.reductionDb[c][i] = spectrum_points::reduction_db(v);
    }
  }
}

}  // namespace orq::qelm
