// Spectrum packets: blocks of any size and content through onDataExchangeBlocksReceived (with any
// block count, queue id, thread flag and queue state), and single packets through receivePacket.
// Packets are a plausible packet with a few changes, or any bytes.
//
// Invariants, checked against a reading of the packet rules written here independently of the
// receiver: a packet is accepted exactly when it is valid; an accepted packet with a raw state
// becomes the controller's state bit for bit (unless it claims to predate edits), and one with points or peaks becomes the editor's
// snapshot byte for byte; a refused packet, a refused delivery and a packet with only a raw state
// leave the snapshot as it was; a refused packet leaves the state as it was.
#include <cmath>

#include "fuzz_support.h"
#include "plugin/controller/controller.h"

namespace orq::qelm::fuzz {
namespace {

using namespace Steinberg;

bool finiteAndNotNegative(float v) { return std::isfinite(v) && !(v < 0.0f); }

// The packet rules, read independently of the receiver.
bool acceptable(const SpectrumPacket& p) {
  if (p.version != 1 || p.flags < 1 || p.flags > 7) return false;
  if ((p.flags & 1) != 0 && !valid_raw_state(p.rawState)) return false;
  if ((p.flags & 4) != 0 && !(finiteAndNotNegative(p.peak[0]) && finiteAndNotNegative(p.peak[1]))) {
    return false;
  }
  if ((p.flags & 2) != 0) {
    if (!std::isfinite(p.sampleRate) || !(p.sampleRate > 0.0)) return false;
    if (p.pointCount < 1 || p.pointCount > 768 || p.channelCount < 1 || p.channelCount > 2) {
      return false;
    }
    float previous = -1.0f;
    for (std::size_t i = 0; i < p.pointCount; ++i) {
      const float f = p.frequency[i];
      if (!finiteAndNotNegative(f) || f < previous ||
          static_cast<double>(f) > p.sampleRate / 2.0) {
        return false;
      }
      previous = f;
      for (std::size_t c = 0; c < p.channelCount; ++c) {
        if (!std::isfinite(p.reserved1[c][i]) || !std::isfinite(p.reserved2[c][i]) ||
            !finiteAndNotNegative(p.reductionDb[c][i]) || !finiteAndNotNegative(p.gain[c][i])) {
          return false;
        }
      }
    }
  }
  return true;
}

struct Observed {
  RawState state;
  bool shown;
  SpectrumPacket snapshot;
};

Observed observe(Controller& c) {
  Observed seen{};
  const std::optional<RawState> state = savedState(c);
  FUZZ_CHECK(state.has_value(), "the controller's state saves and decodes");
  seen.state = *state;
  seen.shown = c.readSpectrumSnapshot(seen.snapshot);
  return seen;
}

bool samePacket(const SpectrumPacket& a, const SpectrumPacket& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What one accepted or refused packet does to what was observed before it.
Observed expectedAfter(const Observed& before, const SpectrumPacket& packet, bool accepted) {
  Observed expected = before;
  if (!accepted) return expected;
  // The controller keeps its own value only where it has sent an edit that the packet's state
  // does not include yet. No edit is sent here, so every value follows the packet, whatever its
  // count of taken edits.
  if ((packet.flags & kPacketHasRawState) != 0) expected.state = packet.rawState;
  if ((packet.flags & (kPacketHasPoints | kPacketHasPeak)) != 0) {
    expected.shown = true;
    expected.snapshot = packet;
  }
  return expected;
}

void checkObserved(const Observed& seen, const Observed& expected, const char* what) {
  FUZZ_CHECK(sameBits(seen.state, expected.state), what);
  FUZZ_CHECK(seen.shown == expected.shown, what);
  FUZZ_CHECK(!seen.shown || samePacket(seen.snapshot, expected.snapshot), what);
}

}  // namespace

void testOneInput(FuzzedDataProvider& input) {
  Controller& c = componentForRun<Controller>("controller initializes");
  // The queue: opened right most of the time, sometimes with another code or too small blocks,
  // sometimes closed. Only the first leaves it ready for blocks.
  bool queueReady = false;
  {
    Steinberg::TBool background = 1;
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: c.queueOpened(0x1234, sizeof(SpectrumPacket), background); break;
      case 1: c.queueOpened(kSpectrumQueueContext, sizeof(SpectrumPacket) - 1, background); break;
      case 2: c.queueClosed(kSpectrumQueueContext); break;
      default:
        c.queueOpened(kSpectrumQueueContext, sizeof(SpectrumPacket), background);
        queueReady = true;
        break;
    }
    FUZZ_CHECK(background == 0 || queueReady == false, "blocks are asked for on the UI thread");
  }

  const bool direct = input.ConsumeIntegralInRange<int>(0, 3) == 0;
  if (direct) {
    const SpectrumPacket packet = patchedPacket(input);
    const Observed before = observe(c);
    const bool accepted = c.receivePacket(packet);
    FUZZ_CHECK(accepted == acceptable(packet), "a packet is accepted exactly when it is valid");
    checkObserved(observe(c), expectedAfter(before, packet, accepted),
                  "receivePacket applies an accepted packet and only that");
    return;
  }

  // A delivery of up to three blocks; each block is a packet, possibly cut short or lengthened.
  const auto blockCount = input.ConsumeIntegralInRange<std::uint32_t>(0, 3);
  std::vector<std::vector<std::uint8_t>> memory(blockCount);
  std::vector<Steinberg::Vst::DataExchangeBlock> blocks(blockCount);
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    if (input.ConsumeIntegralInRange<int>(0, 5) == 0) {
      memory[b] = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(
          0, sizeof(SpectrumPacket) + 8));
    } else {
      const SpectrumPacket packet = patchedPacket(input);
      memory[b].resize(sizeof packet);
      std::memcpy(memory[b].data(), &packet, sizeof packet);
      if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
        memory[b].resize(input.ConsumeIntegralInRange<std::size_t>(0, sizeof packet + 8), 0);
      }
    }
    const bool nullData = input.ConsumeIntegralInRange<int>(0, 31) == 0;
    blocks[b] = {nullData ? nullptr : memory[b].data(),
                 static_cast<Steinberg::uint32>(memory[b].size()), b};
  }
  std::uint32_t declared = blockCount;
  switch (input.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: declared = 65; break;  // more than any host delivers: the call is refused
    case 1: declared = 0; break;
    default: break;
  }
  const bool onBackground = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const Steinberg::Vst::DataExchangeUserContextID context =
      input.ConsumeIntegralInRange<int>(0, 15) == 0 ? 7u : kSpectrumQueueContext;

  // What the receiver must do, block by block.
  Observed expected = observe(c);
  const bool deliverable = queueReady && declared >= 1 && declared <= 64 &&
                           declared <= blockCount && !onBackground &&
                           context == kSpectrumQueueContext;
  if (deliverable) {
    for (std::uint32_t b = 0; b < declared; ++b) {
      if (blocks[b].data == nullptr || blocks[b].size < sizeof(SpectrumPacket)) continue;
      SpectrumPacket packet;
      std::memcpy(&packet, blocks[b].data, sizeof packet);
      expected = expectedAfter(expected, packet, acceptable(packet));
    }
  }
  // 65 declared blocks are refused before any is read.
  c.onDataExchangeBlocksReceived(context, declared, blocks.empty() ? nullptr : blocks.data(),
                                 onBackground ? 1 : 0);
  checkObserved(observe(c), expected,
                "a delivery applies its valid blocks in order; a refused one changes nothing");
}

}  // namespace orq::qelm::fuzz
