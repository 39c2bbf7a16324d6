#pragma once
// The editor's static panels: the window's background, the left panel, header, footer, tab
// strip, separators and the plot's backdrop, in base units under the placement's scale.
#include "editor/canvas.h"
#include "editor/design_placement.h"

namespace orq::qelm {

void paintBackgroundPanels(Canvas& canvas, const DesignPlacement& placed);

}  // namespace orq::qelm
