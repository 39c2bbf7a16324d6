#pragma once
// The response-curve vocabulary shared by the engine and the editor.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orq::qelm::curves {

enum class InternalType : std::uint8_t {
  HighCut6 = 0,
  HighCut12 = 1,
  HighCut24 = 2,
  HighCut48 = 3,
  LowCut6 = 4,
  LowCut12 = 5,
  LowCut24 = 6,
  LowCut48 = 7,
  Bell = 8,
  HighShelf = 9,
  LowShelf = 10,
  Tilt = 11,
  BandPass = 12,
  BandShelf = 13,
  BandReject = 14,
  HighPass = 15,
  LowPass = 16,
};

inline constexpr std::uint8_t kLastInternalType = 16;

// Band-mode menu index ("low shelf", "bell", "band shelf", "high shelf", "band reject", "tilt")
// to curve type; callers clamp the index to at most 5.
inline constexpr std::array<InternalType, 6> publicMenuTypes{
    InternalType::LowShelf,  InternalType::Bell,       InternalType::BandShelf,
    InternalType::HighShelf, InternalType::BandReject, InternalType::Tilt};

// Settings of one node; sampleRate is the rate the sections are designed at (see virtualRate).
struct Parameters {
  float frequency;
  float gainDb;
  float q;
  float sampleRate;
};

// One biquad (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2), not normalised.
// Default-constructed it is the identity.
struct RawStage {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a0 = 1.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

inline constexpr std::size_t kMaxStages = 9;

// Up to nine sections. groupEnd[j] closes a group at stage j: the magnitudes inside a group are
// multiplied, the groups are added, and stages after the last closed group scale that sum.
// Default-constructed it is the empty curve (identity stages, no groups, no stages in use).
struct Curve {
  std::array<RawStage, kMaxStages> stages{};
  std::array<bool, kMaxStages> groupEnd{};
  std::uint64_t stageCount = 0;
};

struct Complex32 {
  float re;
  float im;
};

// flat: only bit 0 is read; set for a node that is switched off (evaluates to 1 everywhere).
// gainDb: the node gain, used only to replace a non-finite response at the first point.
struct ResponseOptions {
  std::uint32_t flat;
  float gainDb;
};

// Bandwidth of a quality factor and the band edges it gives around a centre frequency.
struct BandEdges {
  float octaves;
  float ratio;
  float low;
  float high;
};

// status: 0 ok, 1 frequency and output spans differ in length, 2 stageCount is 10 or more.
struct MagnitudeResult {
  std::int32_t status;
  std::uint64_t count;
  std::int32_t replaced;
};

}  // namespace orq::qelm::curves
