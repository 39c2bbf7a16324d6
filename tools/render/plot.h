// Pictures of a render (cairo, PNG): the long-term spectra of input and output with the average
// and maximum gain reduction per frequency, and the gain reduction over time as a spectrogram.
// Frequency axes are logarithmic from 20 Hz to 20 kHz.
#pragma once

#include <filesystem>
#include <string>

#include "analysis.h"

namespace orq::render {

// Both throw RenderError (kExitOutput) when the file cannot be written; nothing is left behind.
void writeSpectrumPlot(const std::filesystem::path& path, const SpectralComparison& comparison,
                       const std::string& title);
void writeReductionSpectrogram(const std::filesystem::path& path, const SpectralComparison& comparison,
                               const std::string& title);

// Frees the font caches cairo and fontconfig keep for the life of the process (so leak checkers see
// a clean exit); call once, after the last picture.
void releasePictureResources();

} // namespace orq::render
