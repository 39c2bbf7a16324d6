#pragma once
// A platform shell that does nothing: for tests that drive the editor's model and renderer without
// a window, pointer capture or text field.
#include <string>

#include "editor/editor_model.h"

namespace orq::qelm::test_editor {

class NoShell final : public EditorShell {
 public:
  void capturePointer() override {}
  void releasePointer() override {}
  void takeFocus() override {}
  bool openTextField(const Widget&, const std::wstring&) override { return false; }
  [[nodiscard]] std::wstring textFieldText() const override { return {}; }
  void reselectTextField() override {}
  void closeTextField() override {}
};

}  // namespace orq::qelm::test_editor
