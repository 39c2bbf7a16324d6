#pragma once
// Ids and attribute names of the messages exchanged by processor and controller.

namespace orq::qelm::messages {

// Controller to processor: one raw edit. "index" 0...56, "rawBits" the 32-bit pattern of the raw
// float, zero-extended.
inline constexpr const char* kRawEdit = "ORQ.QelmCurrent.RawEdit";
inline constexpr const char* kIndex = "index";
inline constexpr const char* kRawBits = "rawBits";
// Optional: the controller's running number of its edits (1, 2, ...; wraps). The processor hands
// the number of the newest edit its model has taken back in every spectrum packet, so that the
// controller can tell a packet built before one of its edits.
inline constexpr const char* kSerial = "serial";

// Controller to processor, after the controller took a restored state: "serial", the next number
// of the same count as the edits' serials. The processor reports it like an edit's serial, so the
// controller can tell a packet built before the restore, which the processor took (in the host's
// order) before this message.
inline constexpr const char* kStateRestored = "ORQ.QelmCurrent.StateRestored";

// Controller to processor: "enabled" 1 starts, 0 stops the spectrum stream.
inline constexpr const char* kSpectrumEnable = "ORQ.QelmCurrent.SpectrumEnable";
inline constexpr const char* kEnabled = "enabled";

}  // namespace orq::qelm::messages
