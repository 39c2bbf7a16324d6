#pragma once
// The text field of a typed value, drawn by the editor itself over the knob's value text: one
// line of at most 64 characters, a caret and a selection, edited by the usual keys. Returns,
// Tabs, Escapes and focus belong to the view, which asks the model what the text means.
#include <cstddef>
#include <string>

#include "editor/canvas.h"
#include "editor/design_placement.h"
#include "editor/geometry.h"

namespace orq::qelm {

class DrawnTextField {
 public:
  static constexpr std::size_t kLimit = 64;

  // Opens over rect (base units) holding text, all of it selected.
  void open(const RectF& rect, float textSize, bool dark, const std::wstring& text);
  void close() { open_ = false; }
  [[nodiscard]] bool isOpen() const { return open_; }
  [[nodiscard]] const std::wstring& text() const { return text_; }
  [[nodiscard]] const RectF& rect() const { return rect_; }
  [[nodiscard]] bool allSelected() const;

  void selectAll();
  // Replaces the selection with the characters (controls are dropped), up to the limit.
  void insert(std::wstring_view characters);
  void backspace();
  void deleteForward();
  // Moves the caret; with extend the selection grows from where it started.
  void left(bool extend);
  void right(bool extend);
  void home(bool extend);
  void end(bool extend);

  // Draws the field as the design places it; canvas is one pixel per unit of the window.
  void draw(Canvas& canvas, const DesignPlacement& placed) const;

 private:
  void removeSelection();
  void moveTo(std::size_t position, bool extend);

  bool open_ = false;
  RectF rect_;
  float textSize_ = 12.0f;
  bool dark_ = false;
  std::wstring text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;  // the selection runs between anchor and caret
};

}  // namespace orq::qelm
