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

// The raw state indexed by parameter, as the editor names them, or by table index.
struct RawValues : RawState {
  using RawState::operator[];
  float& operator[](ParameterIndex parameter) { return at(to_index(parameter)); }
  const float& operator[](ParameterIndex parameter) const { return at(to_index(parameter)); }
};

class FakeBridge : public EditorBridge {
 public:
  FakeBridge() : raw{factory_raw_state()} {}

  void retainOwner() override { ++owners; }
  void releaseOwner() override { --owners; }
  [[nodiscard]] float getRaw(ParameterIndex index) const override {
    return is_known(index) ? raw[index] : 0.0f;
  }
  [[nodiscard]] double getNormalized(ParameterIndex index) const override {
    double n = 0.0;
    if (is_known(index) && raw_to_normalized(to_index(index), raw[index], n)) return n;
    return 0.0;
  }
  [[nodiscard]] std::wstring displayValue(ParameterIndex index) const override {
    return is_known(index) ? format_native_value(to_index(index), raw[index],
                                                 raw[ParameterIndex::StereoMode] >= 0.5f)
                           : std::wstring();
  }
  bool beginGesture(ParameterIndex index) override {
    if (!is_known(index) || refused.contains(index)) return false;
    ++openGestures[to_index(index)];
    return true;
  }
  bool editNormalized(ParameterIndex index, double normalized) override {
    float value = 0.0f;
    if (!is_known(index) || !normalized_to_raw(to_index(index), normalized, value)) return false;
    if (openGestures[to_index(index)] == 0) ++editsOutsideGestures;
    raw[index] = value;
    return true;
  }
  bool editRaw(ParameterIndex index, float value) override {
    if (!is_known(index) || !valid_raw_value(to_index(index), value)) return false;
    if (openGestures[to_index(index)] == 0) ++editsOutsideGestures;
    raw[index] = value;
    return true;
  }
  bool endGesture(ParameterIndex index) override {
    if (!is_known(index)) return false;
    if (openGestures[to_index(index)] > 0) --openGestures[to_index(index)];
    return true;
  }
  bool readSpectrumSnapshot(SpectrumPacket& out) const override {
    ++snapshotReads;
    if (!packet) return false;
    out = *packet;
    return true;
  }

  RawValues raw;
  std::set<ParameterIndex> refused;  // parameters whose gestures the host refuses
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
