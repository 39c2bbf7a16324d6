/*
 * Lays the editor's fixed backdrop under everything else: one opaque clear for the whole canvas,
 * then flat areas, gradients and separators in design units.
 */
#include "editor/linux/background_panels.h"

namespace orq::qelm {

void paintBackgroundPanels(Canvas& canvas, const DesignPlacement& placed) {
  // Runs before the placement's transform and reaches the margins that the scaled 1000 by 614
  // design leaves uncovered.
  canvas.clear(0xFFE5E7E6);
  const Canvas::Saved saved(canvas);
  canvas.translate(static_cast<float>(placed.x), static_cast<float>(placed.y));
  canvas.scale(placed.scale(), placed.scale());

  canvas.fillRect({0, 0, 192, 614}, Paint::solid(0xFFE1E5E2));     // left panel
  canvas.fillRect({192, 0, 808, 36}, Paint::solid(0xFFEFF2F0));    // header
  canvas.fillRect({192, 550, 808, 64}, Paint::solid(0xFFDFE4E1));  // footer
  canvas.fillRect({192, 36, 32, 514},
                  Paint::linear({192, 36}, {224, 36}, 0xFFD5DCD8, 0xFFE5EAE7));  // tab strip
  // Centred on 191.5, the one-unit line covers 191 to 192, the left panel's last column.
  canvas.line({191.5f, 0}, {191.5f, 614}, Stroke::round(0xFFB3BBB8, 1.0f));
  canvas.line({224, 36}, {224, 550}, Stroke::round(0xFFB2BEB7, 1.0f));
  canvas.line({192, 550}, {1000, 550}, Stroke::round(0xFFB0BBB5, 1.0f));
  // The plot's backdrop, darker towards the bottom.
  canvas.fillRect({226, 38, 774, 512},
                  Paint::linear({226, 38}, {226, 550}, 0xFF9FB3B8, 0xFF89A1A9));
}

}  // namespace orq::qelm
