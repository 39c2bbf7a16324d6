#include "editor/linux/background_panels.h"

#include <cstdint>

namespace orq::qelm {
namespace {

void setColour(cairo_t* context, std::uint32_t argb) {
  cairo_set_source_rgba(context, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

void fill(cairo_t* context, double x, double y, double w, double h, std::uint32_t argb) {
  setColour(context, argb);
  cairo_rectangle(context, x, y, w, h);
  cairo_fill(context);
}

void addStop(cairo_pattern_t* gradient, double offset, std::uint32_t argb) {
  cairo_pattern_add_color_stop_rgba(gradient, offset, ((argb >> 16) & 0xFF) / 255.0,
                                    ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                                    ((argb >> 24) & 0xFF) / 255.0);
}

void fillGradient(cairo_t* context, double x, double y, double w, double h, double x1, double y1,
                  std::uint32_t from, std::uint32_t to) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(x, y, x1, y1);
  addStop(gradient, 0.0, from);
  addStop(gradient, 1.0, to);
  cairo_set_source(context, gradient);
  cairo_rectangle(context, x, y, w, h);
  cairo_fill(context);
  cairo_pattern_destroy(gradient);
}

void separator(cairo_t* context, double x0, double y0, double x1, double y1, std::uint32_t argb) {
  setColour(context, argb);
  cairo_set_line_width(context, 1.0);
  cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(context, x0, y0);
  cairo_line_to(context, x1, y1);
  cairo_stroke(context);
}

}  // namespace

void paintBackgroundPanels(cairo_t* context, const DesignPlacement& placed) {
  cairo_save(context);
  cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
  setColour(context, 0xFFE5E7E6);
  cairo_paint(context);
  cairo_set_operator(context, CAIRO_OPERATOR_OVER);
  cairo_translate(context, placed.x, placed.y);
  const double scale = placed.scale();
  cairo_scale(context, scale, scale);

  fill(context, 0, 0, 192, 614, 0xFFE1E5E2);    // left panel
  fill(context, 192, 0, 808, 36, 0xFFEFF2F0);   // header
  fill(context, 192, 550, 808, 64, 0xFFDFE4E1); // footer
  fillGradient(context, 192, 36, 32, 514, 224, 36, 0xFFD5DCD8, 0xFFE5EAE7);  // tab strip
  separator(context, 191.5, 0, 191.5, 614, 0xFFB3BBB8);
  separator(context, 224, 36, 224, 550, 0xFFB2BEB7);
  separator(context, 192, 550, 1000, 550, 0xFFB0BBB5);
  // The plot's backdrop, darker towards the bottom.
  fillGradient(context, 226, 38, 774, 512, 226, 550, 0xFF9FB3B8, 0xFF89A1A9);
  cairo_restore(context);
}

}  // namespace orq::qelm
