#pragma once
// An EditorBridge over a plain raw state, starting from the factory values, that records owners
// and edits, refuses the gestures of chosen parameters as a host may, counts edits made outside
// an open gesture and hands out a packet when one is set.
#include <array>
#include <optional>
#include <set>
#include <string>

#include "parameters/node_parameters.h"
#include "parameters/parameter_table.h"
#include "parameters/value_mapping.h"
#include "parameters/value_text.h"
#include "editor/editor_bridge.h"
#include "plugin/spectrum_packet.h"

namespace orq::qelm::test_editor {

class FakeBridge : public EditorBridge {
 public:
  FakeBridge() : raw(factory_raw_state()) {}

  void retainOwner() override { ++owners; }
  void releaseOwner() override { --owners; }
  [[nodiscard]] float getRaw(unsigned long long index) const override {
    return index < kParameterCount ? raw[index] : 0.0f;
  }
  [[nodiscard]] double getNormalized(unsigned long long index) const override {
    double n = 0.0;
    if (index < kParameterCount && raw_to_normalized(index, raw[index], n)) return n;
    return 0.0;
  }
  [[nodiscard]] std::wstring displayValue(unsigned long long index) const override {
    return index < kParameterCount ? format_native_value(index, raw[index],
                                                     raw[to_index(ParameterIndex::StereoMode)] >= 0.5f)
                                   : std::wstring();
  }
  bool beginGesture(unsigned long long index) override {
    if (index >= kParameterCount || refused.contains(index)) return false;
    ++openGestures[index];
    return true;
  }
  bool editNormalized(unsigned long long index, double normalized) override {
    float value = 0.0f;
    if (index >= kParameterCount || !normalized_to_raw(index, normalized, value)) return false;
    if (openGestures[index] == 0) ++editsOutsideGestures;
    raw[index] = value;
    return true;
  }
  bool editRaw(unsigned long long index, float value) override {
    if (index >= kParameterCount || !valid_raw_value(index, value)) return false;
    if (openGestures[index] == 0) ++editsOutsideGestures;
    raw[index] = value;
    return true;
  }
  bool endGesture(unsigned long long index) override {
    if (index >= kParameterCount) return false;
    if (openGestures[index] > 0) --openGestures[index];
    return true;
  }
  bool readSpectrumSnapshot(SpectrumPacket& out) const override {
    ++snapshotReads;
    if (!packet) return false;
    out = *packet;
    return true;
  }

  RawState raw;
  std::set<unsigned long long> refused;  // parameters whose gestures the host refuses
  std::array<int, kParameterCount> openGestures{};
  int editsOutsideGestures = 0;
  std::optional<SpectrumPacket> packet;
  int owners = 0;
  mutable int snapshotReads = 0;
};

// Every node switched off.
inline void switchNodesOff(FakeBridge& bridge) {
  for (const NodeParameters& node : kNodeParameters) bridge.raw[node.on] = 0;
}

}  // namespace orq::qelm::test_editor
