/*
 * Draws a SpectralComparison as PNG pictures with cairo. Each of the two writers creates an image
 * surface, paints background and title, derives a scale from the data, draws from back to front
 * and hands the surface to save, which writes it through a temporary file and destroys it. Source
 * colour, line width, font and current path live in the cairo context, so a helper's result
 * depends on what was set before it, and its settings stay in force afterwards. Levels pass
 * through drawable before they become coordinates or colours, which keeps NaN and infinity out of
 * the drawing calls.
 */
#include "plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

#include "audio_file.h"
#include "render_error.h"

namespace orq::render {

namespace {

// The ends of both frequency axes. The lower one must stay above zero, as positions are logarithms
// of the ratio to it.
constexpr double kLowHz = 20.0, kHighHz = 20000.0;
constexpr int kWidth = 1200;
// Upper bound for the loops that draw level lines, time ticks and colour bar labels, whatever
// range the data asks for.
constexpr int kMostGridLines = 40;
// Levels are drawn within this range whatever the file holds (huge floats overflow to infinity).
constexpr double kLowestLevelDb = -150.0, kHighestLevelDb = 400.0, kDeepestReductionDb = 60.0;

// A level or reduction as drawn: finite and within [low, high]; NaN reads as low.
double drawable(double db, double low, double high) { return std::isnan(db) ? low : std::clamp(db, low, high); }

// In pixels, with x and y as the top left corner; y grows downwards, as on any cairo image
// surface.
struct Rect {
    double x, y, w, h;
};

// Each component runs from 0 to 1, as cairo expects.
struct Colour {
    double r, g, b;
};

// The curves and their legend entries take their colours from the same constants, so the two
// cannot drift apart.
constexpr Colour kInk{0.15, 0.15, 0.18}, kGrid{0.86, 0.87, 0.90}, kInput{0.55, 0.57, 0.62},
    kOutput{0.10, 0.40, 0.80}, kAverage{0.93, 0.55, 0.13}, kMaximum{0.80, 0.15, 0.15};

// Sets the source for whatever is drawn next; it stays until the next call.
void colour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// Equal ratios take equal widths: 200 Hz is one decade into three, so it lies a third of the way
// across. Frequencies outside the axis land outside the area, so callers filter them first.
double xOf(const Rect& area, double hz)
{
    return area.x + area.w * std::log(hz / kLowHz) / std::log(kHighHz / kLowHz);
}

// The highest level is at the top. With y 70, height 400 and a range of -90 to 10 dB, -40 dB gives
// 70 + 400 * 50 / 100 = 270. Levels beyond the range stick to the nearest edge; high must be
// greater than low.
double yOf(const Rect& area, double db, double low, double high)
{
    return area.y + area.h * (high - drawable(db, low, high)) / (high - low);
}

// Places text by its inked box: alignment 0 puts the left or top edge at the point, 0.5 the centre
// and 1 the right or bottom edge.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, double alignX = 0.0,
          double alignY = 0.5, bool bold = false)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // cairo starts text at a baseline origin, not at the box corner; subtracting the bearings
    // moves the origin so that the box ends up where the alignment asks.
    cairo_move_to(cr, x - e.x_bearing - e.width * alignX, y - e.y_bearing - e.height * alignY);
    cairo_show_text(cr, s.c_str());
}

void verticalText(cairo_t* cr, double x, double y, const std::string& s, double size)
{
    // Save and restore confine the rotation to this label; without them everything drawn later
    // would be turned as well. Moving the origin before rotating makes the text turn about its own
    // centre, reading upwards.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -std::numbers::pi / 2.0);
    text(cr, 0, 0, s, size, 0.5, 0.5);
    cairo_restore(cr);
}

std::string hzLabel(double hz)
{
    char buffer[16];
    // 500 becomes "500" and 2000 becomes "2k".
    if (hz >= 1000.0)
        std::snprintf(buffer, sizeof buffer, "%gk", hz / 1000.0);
    else
        std::snprintf(buffer, sizeof buffer, "%g", hz);
    return buffer;
}

// Grid, ticks and labels of a panel: frequency (Hz) across, dB up from low to high.
void axes(cairo_t* cr, const Rect& a, double low, double high, double step, const std::string& yTitle,
          bool frequencyTitle)
{
    // A counted loop: levels are finite here, but a float comparison must never decide termination.
    const int lines = std::clamp(static_cast<int>(std::lround((high - low) / step)), 1, kMostGridLines);
    colour(cr, {1, 1, 1});
    cairo_rectangle(cr, a.x, a.y, a.w, a.h);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0) {
        for (int m = 1; m < 10; ++m) {
            const double hz = decade * m;
            // The loops produce 10 to 90000 in steps of 1 to 9 per decade; this keeps the lines
            // from 20 to 20000, both included.
            if (hz < kLowHz || hz > kHighHz)
                continue;
            colour(cr, kGrid);
            // A line one pixel wide covers a single pixel column only when its centre lies on a
            // half coordinate; otherwise it is smeared over two.
            cairo_move_to(cr, std::round(xOf(a, hz)) + 0.5, a.y);
            cairo_line_to(cr, std::round(xOf(a, hz)) + 0.5, a.y + a.h);
            cairo_stroke(cr);
        }
    }
    for (double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        colour(cr, kInk);
        text(cr, xOf(a, hz), a.y + a.h + 12, hzLabel(hz), 13, 0.5, 0.5);
    }
    // Both ends get a line, so a range of 100 dB in steps of 10 has eleven.
    for (int line = 0; line <= lines; ++line) {
        const double db = low + step * line;
        const double y = std::round(yOf(a, db, low, high)) + 0.5;
        colour(cr, kGrid);
        cairo_move_to(cr, a.x, y);
        cairo_line_to(cr, a.x + a.w, y);
        cairo_stroke(cr);
        colour(cr, kInk);
        char label[16];
        std::snprintf(label, sizeof label, "%g", db);
        text(cr, a.x - 8, y, label, 13, 1.0, 0.5);
    }
    colour(cr, kInk);
    cairo_rectangle(cr, a.x + 0.5, a.y + 0.5, a.w - 1, a.h - 1);
    cairo_stroke(cr);
    verticalText(cr, a.x - 52, a.y + a.h / 2, yTitle, 14);
    if (frequencyTitle)
        text(cr, a.x + a.w / 2, a.y + a.h + 34, "Frequency (Hz)", 14, 0.5, 0.5);
}

// Only adds the curve to the current path; the caller sets the colour and strokes or fills. db
// must hold a value for each entry of hz.
void curve(cairo_t* cr, const Rect& a, const std::vector<double>& hz, const std::vector<double>& db, double low,
           double high)
{
    bool first = true;
    for (std::size_t i = 0; i < hz.size(); ++i) {
        if (hz[i] < kLowHz || hz[i] > kHighHz)
            continue;
        const double x = xOf(a, hz[i]), y = yOf(a, db[i], low, high);
        // The first point inside the axis starts a new subpath, and it need not be index 0.
        // Drawing a line to it instead would join the curve to the point where the last label
        // ended.
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
}

void legend(cairo_t* cr, double x, double y, const std::vector<std::pair<Colour, std::string>>& entries)
{
    for (const auto& [c, label] : entries) {
        colour(cr, c);
        cairo_set_line_width(cr, 3.0);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 24, y);
        cairo_stroke(cr);
        colour(cr, kInk);
        text(cr, x + 30, y, label, 13, 0.0, 0.5);
        cairo_text_extents_t e;
        // Measures with the font that text() has just selected, so this must come after that call.
        // The advance then moves x past the label to the next entry.
        cairo_text_extents(cr, label.c_str(), &e);
        x += 30 + e.x_advance + 26;
    }
}

// cairo calls this for each piece of PNG data. closure points to the descriptor, and a failed
// write becomes a status that makes cairo stop and save report it.
cairo_status_t writeToDescriptor(void* closure, const unsigned char* data, unsigned int length)
{
    return writeAll(*static_cast<int*>(closure), data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Takes over the surface and destroys it on success and failure alike, so callers must not touch
// it afterwards.
void save(cairo_surface_t* surface, const std::filesystem::path& path)
{
    // The optional lets the file be created inside the try block, where a failure can still
    // release the surface, and yet live until the commit.
    std::optional<TemporaryFile> temporary;
    try {
        temporary.emplace(path);
    } catch (...) {
        cairo_surface_destroy(surface);
        throw;
    }
    int fd = temporary->descriptor();
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeToDescriptor, &fd);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw RenderError(kExitOutput, "cannot write \"" + path.string() + "\": " + cairo_status_to_string(status));
    // Reached only after the whole picture was written; on an error the temporary goes out of
    // scope uncommitted.
    temporary->commit();
}

// A value 0…1 as a colour from near white (no reduction) through yellow and orange to dark purple.
Colour heat(double v)
{
    static const Colour stops[] = {{0.98, 0.98, 0.98}, {0.99, 0.85, 0.55}, {0.93, 0.45, 0.15},
                                   {0.60, 0.10, 0.35}, {0.12, 0.04, 0.25}};
    // Five stops make four segments. An input of 0.6 becomes 2.4, which is segment 2 and 40
    // percent of the way from the third stop to the fourth.
    v = drawable(v, 0.0, 1.0) * 4.0;
    // An input of exactly 1 gives 4.0; without the limit the blend would read past the last stop.
    const int i = std::min(3, static_cast<int>(v));
    const double f = v - i;
    return {stops[i].r + (stops[i + 1].r - stops[i].r) * f, stops[i].g + (stops[i + 1].g - stops[i].g) * f,
            stops[i].b + (stops[i + 1].b - stops[i].b) * f};
}

// Rounds up to a multiple of step: 7.2 with step 3 gives 9. The result is at least one step, even
// for zero or negative values, so scales that start at zero never have an empty range.
double niceCeiling(double value, double step)
{
    return std::max(step, std::ceil(value / step) * step);
}

} // namespace

void releasePictureResources()
{
    // cairo goes first because its font caches hold fontconfig objects, which must be released
    // before FcFini. No cairo object may be alive at this point.
    cairo_debug_reset_static_data();
    FcFini();
}

// The frequencies must not be empty, as their last element is read below, and the level and
// reduction lists must run parallel to them.
void writeSpectrumPlot(const std::filesystem::path& path, const SpectralComparison& c, const std::string& title)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, 860);
    cairo_t* cr = cairo_create(surface);
    colour(cr, {0.96, 0.96, 0.97});
    cairo_paint(cr);
    colour(cr, kInk);
    text(cr, 80, 24, title, 17, 0.0, 0.5, true);

    // Spectra: 0 dB is a full-scale sine.
    const Rect top{80, 70, 1090, 400};
    double loudest = kLowestLevelDb;
    for (std::size_t i = 0; i < c.frequencies.size(); ++i)
        loudest = std::max({loudest, drawable(c.inputLevelDb[i], kLowestLevelDb, kHighestLevelDb),
                            drawable(c.outputLevelDb[i], kLowestLevelDb, kHighestLevelDb)});
    // Leaves at least 3 dB above the loudest point: a peak of 9 dB gives 12, rounded up to 20, and
    // the axis runs from -80 to 20.
    const double high = niceCeiling(loudest + 3.0, 10.0), low = high - 100.0;
    axes(cr, top, low, high, 10.0, "Level (dB)", false);
    cairo_set_line_width(cr, 2.0);
    // Stroking clears the path, so each curve is built and stroked before the next begins.
    curve(cr, top, c.frequencies, c.inputLevelDb, low, high);
    colour(cr, kInput);
    cairo_stroke(cr);
    curve(cr, top, c.frequencies, c.outputLevelDb, low, high);
    colour(cr, kOutput);
    cairo_stroke(cr);
    legend(cr, top.x + 12, top.y - 16, {{kInput, "input spectrum"}, {kOutput, "output spectrum"}});

    // Gain reduction: positive values are cuts.
    const Rect bottom{80, 540, 1090, 260};
    // Starting at zero means that negative reductions, where the output is louder, do not affect
    // the scale; they are drawn on the zero line.
    double deepest = 0.0;
    for (double v : c.maximumReductionDb)
        deepest = std::max(deepest, drawable(v, 0.0, kDeepestReductionDb));
    const double reductionHigh = niceCeiling(deepest, 3.0);
    const double reductionStep = reductionHigh > 24 ? 6.0 : 3.0;
    axes(cr, bottom, 0.0, reductionHigh, reductionStep, "Gain reduction (dB)", true);
    curve(cr, bottom, c.frequencies, c.averageReductionDb, 0.0, reductionHigh);
    // From the end of the curve the outline drops to the zero line, runs back to the left edge and
    // closes, so that the fill covers the area under the average.
    cairo_line_to(cr, xOf(bottom, std::min(kHighHz, c.frequencies.back())), bottom.y + bottom.h);
    cairo_line_to(cr, xOf(bottom, kLowHz), bottom.y + bottom.h);
    cairo_close_path(cr);
    colour(cr, kAverage, 0.35);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2.0);
    // The fill used up the path, so the same curve is built again for its outline.
    curve(cr, bottom, c.frequencies, c.averageReductionDb, 0.0, reductionHigh);
    colour(cr, kAverage);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.5);
    curve(cr, bottom, c.frequencies, c.maximumReductionDb, 0.0, reductionHigh);
    colour(cr, kMaximum);
    cairo_stroke(cr);
    legend(cr, bottom.x + 12, bottom.y - 16, {{kAverage, "average gain reduction"}, {kMaximum, "maximum gain reduction"}});

    // Drops the context's reference to the surface; the one from its creation remains and passes
    // to save.
    cairo_destroy(cr);
    save(surface, path);
}

// Each column of reductionOverTime must hold a value per frequency, as both are indexed by the
// same p.
void writeReductionSpectrogram(const std::filesystem::path& path, const SpectralComparison& c,
                               const std::string& title)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, 640);
    cairo_t* cr = cairo_create(surface);
    colour(cr, {0.96, 0.96, 0.97});
    cairo_paint(cr);
    colour(cr, kInk);
    text(cr, 80, 24, title, 17, 0.0, 0.5, true);

    // Time across, frequency up (logarithmic), reduction as colour.
    const Rect a{80, 60, 1000, 480};
    // One scale for the whole picture, so equal colours mean equal reduction at any time.
    double deepest = 0.0;
    for (const auto& column : c.reductionOverTime)
        for (float v : column)
            deepest = std::max(deepest, drawable(v, 0.0, kDeepestReductionDb));
    const double scaleTop = niceCeiling(deepest, 3.0);
    const std::size_t columns = c.reductionOverTime.size();
    const std::size_t points = c.frequencies.size();
    colour(cr, {1, 1, 1});
    cairo_rectangle(cr, a.x, a.y, a.w, a.h);
    cairo_fill(cr);
    const double logSpan = std::log(kHighHz / kLowHz);
    for (std::size_t col = 0; col < columns; ++col) {
        // Both edges are computed from the column index rather than by adding widths, so rounding
        // does not build up and the last column ends at the right border.
        const double x0 = a.x + a.w * static_cast<double>(col) / static_cast<double>(columns);
        const double x1 = a.x + a.w * static_cast<double>(col + 1) / static_cast<double>(columns);
        for (std::size_t p = 0; p < points; ++p) {
            // A cell reaches to the geometric mean of neighbouring frequencies, which is the
            // midpoint on a logarithmic axis: between 100 and 200 Hz that is about 141 Hz. The
            // first and last cells stop at their own frequency.
            const double lowEdge = p == 0 ? c.frequencies[0] : std::sqrt(c.frequencies[p - 1] * c.frequencies[p]);
            const double highEdge =
                p + 1 == points ? c.frequencies[p] : std::sqrt(c.frequencies[p] * c.frequencies[p + 1]);
            const double y0 = a.y + a.h * (1.0 - std::log(highEdge / kLowHz) / logSpan);
            const double y1 = a.y + a.h * (1.0 - std::log(lowEdge / kLowHz) / logSpan);
            colour(cr, heat(static_cast<double>(c.reductionOverTime[col][p]) / scaleTop));
            // The extra half pixel overlaps the neighbouring cells; without it the white behind
            // would show through antialiased edges as thin seams.
            cairo_rectangle(cr, x0, y0, x1 - x0 + 0.5, y1 - y0 + 0.5);
            cairo_fill(cr);
        }
    }
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, a.x + 0.5, a.y + 0.5, a.w - 1, a.h - 1);
    cairo_stroke(cr);
    for (double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        const double y = a.y + a.h * (1.0 - std::log(hz / kLowHz) / logSpan);
        cairo_move_to(cr, a.x - 5, y);
        cairo_line_to(cr, a.x, y);
        cairo_stroke(cr);
        text(cr, a.x - 8, y, hzLabel(hz), 13, 1.0, 0.5);
    }
    verticalText(cr, a.x - 52, a.y + a.h / 2, "Frequency (Hz)", 14);
    const double seconds = c.secondsPerColumn * static_cast<double>(columns);
    // About ten ticks at 1, 2 or 5 times a power of ten, however long the file.
    double tickStep = 0.5;
    if (seconds > 5.0) {
        // The magnitude makes the ratio to seconds lie between 10 and 100. For 90 seconds it is 1,
        // the ratio exceeds 50 and the step is 5 seconds, giving 18 ticks.
        const double magnitude = std::pow(10.0, std::floor(std::log10(seconds / 10.0)));
        tickStep = magnitude * (seconds / magnitude > 50.0 ? 5.0 : seconds / magnitude > 20.0 ? 2.0 : 1.0);
    }
    // The small addend keeps the last tick when the division falls just short of a whole number. A
    // length of zero gives -1, so the loop, which divides by seconds, does not run.
    const int ticks = seconds > 0.0 ? std::min(kMostGridLines, static_cast<int>(std::floor(seconds / tickStep + 1e-9)))
                                    : -1;
    for (int tick = 0; tick <= ticks; ++tick) {
        const double t = tickStep * tick;
        const double x = a.x + a.w * t / seconds;
        cairo_move_to(cr, x, a.y + a.h);
        cairo_line_to(cr, x, a.y + a.h + 5);
        cairo_stroke(cr);
        char label[16];
        std::snprintf(label, sizeof label, "%g", t);
        text(cr, x, a.y + a.h + 14, label, 13, 0.5, 0.5);
    }
    text(cr, a.x + a.w / 2, a.y + a.h + 36, "Time (s)", 14, 0.5, 0.5);

    // Colour bar.
    const Rect bar{1110, 60, 22, 480};
    // Pixel rows from the top, the strongest reduction first; each is half a pixel too tall so
    // that no gap shows between rows.
    for (int i = 0; i < static_cast<int>(bar.h); ++i) {
        colour(cr, heat(1.0 - i / bar.h));
        cairo_rectangle(cr, bar.x, bar.y + i, bar.w, 1.5);
        cairo_fill(cr);
    }
    colour(cr, kInk);
    cairo_rectangle(cr, bar.x + 0.5, bar.y + 0.5, bar.w - 1, bar.h - 1);
    cairo_stroke(cr);
    const double barStep = scaleTop > 24 ? 6.0 : 3.0;
    const int barLabels = std::min(kMostGridLines, static_cast<int>(std::lround(scaleTop / barStep)));
    for (int mark = 0; mark <= barLabels; ++mark) {
        const double db = barStep * mark;
        char label[16];
        std::snprintf(label, sizeof label, "%g", db);
        text(cr, bar.x + bar.w + 5, bar.y + bar.h * (1.0 - db / scaleTop), label, 12, 0.0, 0.5);
    }
    text(cr, bar.x + bar.w / 2, bar.y - 14, "dB", 13, 0.5, 0.5);
    text(cr, a.x, a.y + a.h + 60, "Gain reduction over time (input level minus output level per frequency)", 13,
         0.0, 0.5);

    cairo_destroy(cr);
    save(surface, path);
}

} // namespace orq::render
