/*
 * Keeps one line of text with two positions, anchor and caret, and draws it in the design's units.
 * Keys reduce to two steps: removeSelection cuts what lies between the positions, and moveTo sets
 * the caret and, unless the selection is being extended, the anchor. Both positions stay within 0
 * and the text's length, which the erasing, inserting and measuring rely on.
 */
#include "editor/linux/drawn_text_field.h"

#include <algorithm>

#include "editor/design/palette.h"

namespace orq::qelm {
namespace {

// The palette's text-entry colours are Windows colour values (blue in the high byte).
Argb fromWindowsColour(std::uint32_t bgr) {
  // Swaps red and blue and makes the colour opaque: 0x00C08040 becomes 0xFF4080C0.
  return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

constexpr Argb kSelection = 0xFF3399FF;
constexpr Argb kSelectedInk = 0xFFFFFFFF;

}  // namespace

void DrawnTextField::open(const RectF& rect, float textSize, bool dark, const std::wstring& text) {
  open_ = true;
  rect_ = rect;
  textSize_ = textSize;
  dark_ = dark;
  text_ = text.substr(0, kLimit);
  selectAll();
}

bool DrawnTextField::allSelected() const {
  // An empty text counts as not selected, although both positions are then 0 and equal to its
  // length.
  return !text_.empty() && std::min(anchor_, caret_) == 0 && std::max(anchor_, caret_) == text_.size();
}

void DrawnTextField::selectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

// Anchor and caret may stand in either order. When they are equal nothing is erased, so callers
// need not check for a selection.
void DrawnTextField::removeSelection() {
  const std::size_t from = std::min(anchor_, caret_);
  const std::size_t to = std::max(anchor_, caret_);
  text_.erase(from, to - from);
  anchor_ = caret_ = from;
}

void DrawnTextField::insert(std::wstring_view characters) {
  // Removing first makes room under the limit: typing over 64 selected characters leaves the new
  // one. The selection goes even if all the new characters are dropped.
  removeSelection();
  for (const wchar_t c : characters) {
    if (c < 0x20 || c == 0x7F || text_.size() >= kLimit) continue;
    text_.insert(caret_, 1, c);
    ++caret_;
  }
  anchor_ = caret_;
}

void DrawnTextField::backspace() {
  // Without a selection, the character before the caret is selected and then removed like any
  // other; at the start nothing happens.
  if (anchor_ == caret_ && caret_ > 0) anchor_ = caret_ - 1;
  removeSelection();
}

void DrawnTextField::deleteForward() {
  if (anchor_ == caret_ && caret_ < text_.size()) anchor_ = caret_ + 1;
  removeSelection();
}

void DrawnTextField::moveTo(std::size_t position, bool extend) {
  // The clamp lets right() ask for one position past the end.
  caret_ = std::min(position, text_.size());
  if (!extend) anchor_ = caret_;
}

void DrawnTextField::left(bool extend) {
  if (!extend && anchor_ != caret_) {
    moveTo(std::min(anchor_, caret_), false);  // a selection collapses to its start
    return;
  }
  moveTo(caret_ > 0 ? caret_ - 1 : 0, extend);
}

void DrawnTextField::right(bool extend) {
  if (!extend && anchor_ != caret_) {
    moveTo(std::max(anchor_, caret_), false);
    return;
  }
  moveTo(caret_ + 1, extend);
}

void DrawnTextField::home(bool extend) { moveTo(0, extend); }
void DrawnTextField::end(bool extend) { moveTo(text_.size(), extend); }

void DrawnTextField::draw(Canvas& canvas, const DesignPlacement& placed) const {
  if (!open_) return;
  const Canvas::Saved saved(canvas);
  canvas.translate(static_cast<float>(placed.x), static_cast<float>(placed.y));
  canvas.scale(placed.scale(), placed.scale());
  const Argb fill = fromWindowsColour(dark_ ? design::win::textEntryFillDark
                                            : design::win::textEntryFill);
  const Argb ink = fromWindowsColour(dark_ ? design::win::textEntryInkDark
                                           : design::win::textEntryInk);
  canvas.fillRect(rect_, Paint::solid(fill));
  canvas.strokeRoundedRect(rect_.inflated(-0.5f, -0.5f), 0.0f, Stroke::solid(ink, 1.0f));

  // Centred, as the Windows field shows it: the line, then the selection over it.
  const float width = canvas.measureText(text_, textSize_, FontWeight::Regular);
  // Repeats the canvas's own centring so that caret and selection meet the glyphs: a text 40 wide
  // in a field at x 100 with width 60 starts at 110.
  const float left = rect_.x + (rect_.width - width) / 2.0f;
  const TextStyle style{textSize_, ink, FontWeight::Regular, TextAlign::Centre};
  canvas.text(text_, rect_, style);
  const std::size_t from = std::min(anchor_, caret_);
  const std::size_t to = std::max(anchor_, caret_);
  const float caretX =
      left + canvas.measureText(std::wstring_view(text_).substr(0, caret_), textSize_,
                                FontWeight::Regular);
  if (from != to) {
    const float x0 = left + canvas.measureText(std::wstring_view(text_).substr(0, from), textSize_,
                                               FontWeight::Regular);
    const float x1 = left + canvas.measureText(std::wstring_view(text_).substr(0, to), textSize_,
                                               FontWeight::Regular);
    const RectF band{x0, rect_.y + 2.0f, x1 - x0, rect_.height - 4.0f};
    const Canvas::Saved clipped(canvas);
    canvas.clipRect(band);
    canvas.fillRect(band, Paint::solid(kSelection));
    // The whole line is drawn again in the same place and the clip shows just the selected part,
    // so no glyph shifts and one cut by the band's edge changes colour there.
    canvas.text(text_, rect_, {textSize_, kSelectedInk, FontWeight::Regular, TextAlign::Centre});
  } else {
    canvas.line({caretX, rect_.y + 3.0f}, {caretX, rect_.bottom() - 3.0f}, Stroke::solid(ink, 1.0f));
  }
}

}  // namespace orq::qelm
