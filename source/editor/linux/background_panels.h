#pragma once
// The editor's static panels drawn with cairo: the window's background, the left panel, header,
// footer, tab strip, separators and the plot's backdrop, in base units under the placement's
// scale.
#include <cairo.h>

#include "editor/design_placement.h"

namespace orq::qelm {

void paintBackgroundPanels(cairo_t* context, const DesignPlacement& placed);

}  // namespace orq::qelm
