#pragma once
// Ids and attribute names of the messages exchanged by processor and controller.

namespace orq::qelm::messages {

// Controller to processor: one raw edit. "index" 0...56, "rawBits" the 32-bit pattern of the raw
// float, zero-extended.
inline constexpr const char* kRawEdit = "ORQ.QelmCurrent.RawEdit";
inline constexpr const char* kIndex = "index";
inline constexpr const char* kRawBits = "rawBits";

// Controller to processor: "enabled" 1 starts, 0 stops the spectrum stream.
inline constexpr const char* kSpectrumEnable = "ORQ.QelmCurrent.SpectrumEnable";
inline constexpr const char* kEnabled = "enabled";

}  // namespace orq::qelm::messages
