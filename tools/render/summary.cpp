/*
 * Turns one finished Summary into either lines for a reader or a JSON object for scripts, without
 * changing it. Both forms are built front to back in a string stream, with numbers formatted by
 * snprintf and the same speed ratios worked out from the stored seconds. They differ in what they
 * do with a missing or non-finite value: the text leaves the row out or spells the value, while
 * the JSON keeps the key and writes null or an empty list.
 */
#include "summary.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "printable_text.h"

namespace orq::render {

namespace {

// Infinities and NaN are spelled by hand because printf's spelling of them varies between C
// libraries. NaN has to be tested first: it fails value > 0.0 and would otherwise come out as
// "-inf". With one decimal and "LUFS", -23.04 gives "-23.0 LUFS" and negative infinity gives "-inf
// LUFS".
std::string fixed(double value, int decimals, const char* unit)
{
    if (!std::isfinite(value))
        return std::string(std::isnan(value) ? "nan " : value > 0.0 ? "inf " : "-inf ") + unit;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f %s", decimals, value, unit);
    return buffer;
}

// JSON has no literal for infinity or NaN, so those become null and the document still parses.
std::string jsonNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Seconds of audio per second spent: 60 s rendered in 1.5 s is 40. A time of zero gives 0 instead
// of a division by zero.
double speed(const Summary& s) { return s.renderSeconds > 0.0 ? s.seconds / s.renderSeconds : 0.0; }
double wallSpeed(const Summary& s) { return s.wallSeconds > 0.0 ? s.seconds / s.wallSeconds : 0.0; }
double cpuSpeed(const Summary& s) { return s.renderCpuSeconds > 0.0 ? s.seconds / s.renderCpuSeconds : 0.0; }

} // namespace

std::string summaryText(const Summary& s)
{
    std::ostringstream out;
    out << printable(s.plugin) << ": " << printable(s.input) << " -> "
        << (s.output.empty() ? "(no output file)" : printable(s.output)) << "\n";
    // Shared by the formatted rows below, so each one must be streamed to out before the next
    // snprintf overwrites it.
    char line[256];
    std::snprintf(line, sizeof line, "  %.0f Hz, %s, %.2f s; offline in blocks of %d; latency of %d samples removed\n",
                  s.sampleRate, s.channels == 1 ? "mono" : "stereo", s.seconds, s.block, s.latencySamples);
    out << line;
    // An exact comparison, so a render that was not resampled must carry the same value in both
    // fields; a processedRate left at 0.0 would print this row.
    if (s.processedRate != s.sampleRate) {
        std::snprintf(line, sizeof line, "  processed at %.0f Hz (resampled and back)\n", s.processedRate);
        out << line;
    }
    if (!s.sidechain.empty())
        out << "  sidechain: " << printable(s.sidechain) << "\n";
    out << "  settings: ";
    if (s.settings.empty())
        out << "factory";
    for (std::size_t i = 0; i < s.settings.size(); ++i)
        out << (i > 0 ? ", " : "") << printable(s.settings[i].first) << " " << printable(s.settings[i].second);
    out << "\n";
    // The headings line up with the rows below because each label there is padded to the same 19
    // characters before two right-aligned columns of 12.
    std::snprintf(line, sizeof line, "                   %12s %12s\n", "input", "output");
    out << line;
    // The strings from fixed() are temporaries that live until the end of this statement, long
    // enough for snprintf to read their c_str().
    std::snprintf(line, sizeof line, "  loudness         %12s %12s\n", fixed(s.inputLoudness.integratedLufs, 1, "LUFS").c_str(),
                  fixed(s.outputLoudness.integratedLufs, 1, "LUFS").c_str());
    out << line;
    std::snprintf(line, sizeof line, "  true peak        %12s %12s\n", fixed(s.inputLoudness.truePeakDb, 1, "dBTP").c_str(),
                  fixed(s.outputLoudness.truePeakDb, 1, "dBTP").c_str());
    out << line;
    // The 0.5 dB is only wording here; it has to agree with the threshold used to fill
    // s.reductions.
    if (s.reductions.empty()) {
        out << "  no gain reduction of 0.5 dB or more on average\n";
    } else {
        out << "  largest average gain reductions:\n";
        for (const ReductionPeak& peak : s.reductions) {
            std::snprintf(line, sizeof line, "    %8.0f Hz  %5.1f dB average, %5.1f dB at most\n", peak.frequency,
                          peak.averageDb, peak.maximumDb);
            out << line;
        }
    }
    // Ratios are rounded to whole numbers, so 10 s of audio rendered in 25 s (0.4) shows as 0x;
    // the JSON keeps one decimal.
    std::snprintf(line, sizeof line,
                  "  rendered in %.2f s (%.0fx real time), %.2f s of CPU time; %.2f s end to end (%.0fx real time)\n",
                  s.renderSeconds, speed(s), s.renderCpuSeconds, s.wallSeconds, wallSpeed(s));
    out << line;
    if (!s.phases.empty()) {
        out << "  time spent:";
        for (std::size_t i = 0; i < s.phases.size(); ++i) {
            // The comma closes the previous entry, giving for example " load 0.10 s" and then ",
            // render 1.50 s".
            std::snprintf(line, sizeof line, "%s %s %.2f s", i > 0 ? "," : "", s.phases[i].first.c_str(),
                          s.phases[i].second);
            out << line;
        }
        out << "\n";
    }
    for (const std::string& picture : s.pictures)
        out << "  picture: " << printable(picture) << "\n";
    return out.str();
}

std::string summaryJson(const Summary& s)
{
    std::ostringstream out;
    out << "{\n";
    out << "  \"plugin\": " << jsonString(s.plugin) << ",\n";
    out << "  \"input\": " << jsonString(s.input) << ",\n";
    // An empty path becomes a bare null, not an empty string, so a script can tell that there was
    // no file.
    out << "  \"output\": " << (s.output.empty() ? "null" : jsonString(s.output)) << ",\n";
    out << "  \"sidechain\": " << (s.sidechain.empty() ? "null" : jsonString(s.sidechain)) << ",\n";
    out << "  \"sample_rate\": " << jsonNumber(s.sampleRate, 0) << ",\n";
    out << "  \"processed_sample_rate\": " << jsonNumber(s.processedRate, 0) << ",\n";
    out << "  \"channels\": " << s.channels << ",\n";
    out << "  \"seconds\": " << jsonNumber(s.seconds, 4) << ",\n";
    out << "  \"block\": " << s.block << ",\n";
    out << "  \"latency_samples\": " << s.latencySamples << ",\n";
    out << "  \"settings\": {";
    // Titles become the object's keys, so they need to be distinct for a parser to keep every
    // setting.
    for (std::size_t i = 0; i < s.settings.size(); ++i)
        out << (i > 0 ? ", " : "") << jsonString(s.settings[i].first) << ": " << jsonString(s.settings[i].second);
    out << "},\n";
    out << "  \"input_loudness_lufs\": " << jsonNumber(s.inputLoudness.integratedLufs, 2) << ",\n";
    out << "  \"output_loudness_lufs\": " << jsonNumber(s.outputLoudness.integratedLufs, 2) << ",\n";
    out << "  \"input_true_peak_dbtp\": " << jsonNumber(s.inputLoudness.truePeakDb, 2) << ",\n";
    out << "  \"output_true_peak_dbtp\": " << jsonNumber(s.outputLoudness.truePeakDb, 2) << ",\n";
    out << "  \"largest_reductions\": [";
    for (std::size_t i = 0; i < s.reductions.size(); ++i) {
        const ReductionPeak& p = s.reductions[i];
        out << (i > 0 ? ",\n    " : "\n    ") << "{\"frequency_hz\": " << jsonNumber(p.frequency, 1)
            << ", \"average_db\": " << jsonNumber(p.averageDb, 2) << ", \"maximum_db\": " << jsonNumber(p.maximumDb, 2)
            << "}";
    }
    // With no entries the bracket closes on the same line as "[]"; otherwise it goes on a line of
    // its own after the last entry.
    out << (s.reductions.empty() ? "],\n" : "\n  ],\n");
    out << "  \"render_seconds\": " << jsonNumber(s.renderSeconds, 4) << ",\n";
    out << "  \"times_real_time\": " << jsonNumber(speed(s), 1) << ",\n";
    out << "  \"render_cpu_seconds\": " << jsonNumber(s.renderCpuSeconds, 4) << ",\n";
    out << "  \"times_real_time_cpu\": " << jsonNumber(cpuSpeed(s), 1) << ",\n";
    out << "  \"wall_seconds\": " << jsonNumber(s.wallSeconds, 4) << ",\n";
    out << "  \"times_real_time_end_to_end\": " << jsonNumber(wallSpeed(s), 1) << ",\n";
    out << "  \"phase_seconds\": {";
    for (std::size_t i = 0; i < s.phases.size(); ++i)
        out << (i > 0 ? ", " : "") << jsonString(s.phases[i].first) << ": " << jsonNumber(s.phases[i].second, 4);
    out << "},\n";
    out << "  \"pictures\": [";
    for (std::size_t i = 0; i < s.pictures.size(); ++i)
        out << (i > 0 ? ", " : "") << jsonString(s.pictures[i]);
    // The last member takes no trailing comma, which JSON forbids; a field added after pictures
    // would need one here.
    out << "]\n}\n";
    return out.str();
}

} // namespace orq::render
