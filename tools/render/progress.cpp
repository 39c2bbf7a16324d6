/*
 * Draws one line on stderr and redraws it in place, with a carriage return before the text and an
 * erase to the line's end after it. update shows a fraction with speed and time left, status only
 * an amount done; both share the start time and the drawn flag, which tells finish whether there
 * is a line to wipe. The destructor calls finish, so an exception leaves no half-drawn line
 * behind.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace orq::render {

namespace {
// Work shorter than this shows no bar at all.
constexpr double kQuietSeconds = 0.3;
constexpr int kWidth = 30;
} // namespace

ProgressBar::ProgressBar(std::string what, double seconds, bool wanted)
    : label(std::move(what)), audioSeconds(seconds), enabled(wanted && isatty(STDERR_FILENO) == 1)
{
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::status(const std::string& done)
{
    if (!enabled)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (elapsed < kQuietSeconds)
        return;
    std::fprintf(stderr, "\r%s: %s  %.1f s \033[K", label.c_str(), done.c_str(), elapsed);
    std::fflush(stderr);
    drawn = true;
}

void ProgressBar::update(double fraction, const std::string& detail)
{
    if (!enabled)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int permille = static_cast<int>(fraction * 1000.0);
    // Redraws only when the tenth of a percent changes, however often the caller reports.
    if (elapsed < kQuietSeconds || permille == lastPermille)
        return;
    lastPermille = permille;
    const int filled = static_cast<int>(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    // A quarter of 120 s of audio done in 3 s gives 0.25 * 120 / 3 = 10 times real time and 3 *
    // 0.75 / 0.25 = 9 s to go.
    const double speed = elapsed > 0.0 ? fraction * audioSeconds / elapsed : 0.0;
    const double remaining = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
    char rate[48] = "";
    if (audioSeconds > 0.0)
        std::snprintf(rate, sizeof rate, "  %.1fx real time", speed);
    std::fprintf(stderr, "\r%s [%s] %5.1f%%%s  %.1f s, %.1f s to go%s%s \033[K", label.c_str(), bar,
                 fraction * 100.0, rate, elapsed, remaining, detail.empty() ? "" : "  ", detail.c_str());
    std::fflush(stderr);
    drawn = true;
}

void ProgressBar::finish()
{
    if (drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    drawn = false;
}

} // namespace orq::render
