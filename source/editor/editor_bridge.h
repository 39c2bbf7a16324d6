#pragma once
// The only interface through which the editor reads and changes parameters and reads the latest
// spectrum packet. The editor owns it; the controller implements it, so the controller depends on
// the editor and never the reverse. Every call comes from the host's UI thread. Parameters are
// named by the parameter table's ParameterIndex.
#include <string>

#include "parameters/parameter_table.h"

namespace orq::qelm {

struct SpectrumPacket;

class EditorBridge {
 public:
  // The editor never destroys the bridge.
  virtual ~EditorBridge() = default;

  // Called once when an editor is created; the bridge stays alive until the matching
  // releaseOwner, which the editor calls once when it is destroyed.
  virtual void retainOwner() = 0;
  virtual void releaseOwner() = 0;

  // 0 for a parameter the table does not know.
  [[nodiscard]] virtual float getRaw(ParameterIndex index) const = 0;
  [[nodiscard]] virtual double getNormalized(ParameterIndex index) const = 0;
  // The value text the editor shows.
  [[nodiscard]] virtual std::wstring displayValue(ParameterIndex index) const = 0;

  // Host edit gesture around a series of edits; false when the parameter can't be edited.
  virtual bool beginGesture(ParameterIndex index) = 0;
  // Set the parameter and publish the change to host and processor; false when refused.
  virtual bool editNormalized(ParameterIndex index, double normalized) = 0;
  virtual bool editRaw(ParameterIndex index, float raw) = 0;
  virtual bool endGesture(ParameterIndex index) = 0;

  // Copies the latest accepted packet into out; false, with out untouched, when there is none.
  virtual bool readSpectrumSnapshot(SpectrumPacket& out) const = 0;

 protected:
  EditorBridge() = default;
  EditorBridge(const EditorBridge&) = default;
  EditorBridge& operator=(const EditorBridge&) = default;
};

}  // namespace orq::qelm
