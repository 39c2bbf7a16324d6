#pragma once
// The state blob written to and read from a host stream. The only part of this layer that knows
// the VST 3 SDK, and only its stream interface.
#include "parameters/parameter_table.h"

namespace Steinberg {
class IBStream;
}

namespace orq::qelm {

// Writes the 240-byte blob of a valid state. A partial write leaves the stream as far as it got.
[[nodiscard]] bool encode_state(Steinberg::IBStream* stream, const RawState& state) noexcept;

// Reads exactly one blob: a stream that ends early or holds anything after the blob is refused.
// out is untouched on failure.
[[nodiscard]] bool decode_state(Steinberg::IBStream* stream, RawState& out) noexcept;

}  // namespace orq::qelm
