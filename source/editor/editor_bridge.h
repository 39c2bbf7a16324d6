#pragma once
// The only interface through which the editor reads and changes parameters and reads the latest
// spectrum packet. The editor owns it; the controller implements it, so the controller depends on
// the editor and never the reverse. Every call comes from the host's UI thread. Indices are the
// parameter table's indices 0...56.
#include <string>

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

  // 0 for an index above 56.
  [[nodiscard]] virtual float getRaw(unsigned long long index) const = 0;
  [[nodiscard]] virtual double getNormalized(unsigned long long index) const = 0;
  // The value text the editor shows.
  [[nodiscard]] virtual std::wstring displayValue(unsigned long long index) const = 0;

  // Host edit gesture around a series of edits; false when the parameter can't be edited.
  virtual bool beginGesture(unsigned long long index) = 0;
  // Set the parameter and publish the change to host and processor; false when refused.
  virtual bool editNormalized(unsigned long long index, double normalized) = 0;
  virtual bool editRaw(unsigned long long index, float raw) = 0;
  virtual bool endGesture(unsigned long long index) = 0;

  // Copies the latest accepted packet into out; false, with out untouched, when there is none.
  virtual bool readSpectrumSnapshot(SpectrumPacket& out) const = 0;

 protected:
  EditorBridge() = default;
  EditorBridge(const EditorBridge&) = default;
  EditorBridge& operator=(const EditorBridge&) = default;
};

}  // namespace orq::qelm
