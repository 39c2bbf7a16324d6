// A progress bar on stderr for work that takes longer than a moment, named by what is being done
// (reading, rendering, writing ...). It stays silent when stderr is not a terminal or when the user
// asked for quiet, and never writes to stdout.
#pragma once

#include <chrono>
#include <string>

namespace orq::render {

class ProgressBar {
public:
    ProgressBar(std::string what, double seconds, bool wanted);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // fraction done (0…1); detail follows the times on the line.
    void update(double fraction, const std::string& detail = {});
    // For work of unknown length: what is done so far ("12.5 MB").
    void status(const std::string& done);
    void finish(); // clears the line if anything was drawn

private:
    std::string label;
    double audioSeconds;
    bool enabled;
    bool drawn = false;
    int lastPermille = -1;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

} // namespace orq::render
