// Test signals written and read through libsndfile, and band power from Hann-windowed spectra.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orq::render_test {

using Channels = std::vector<std::vector<float>>; // [channel][sample]

struct AudioFile {
    int sampleRate = 0;
    int format = 0;
    Channels channels;
};

inline constexpr int kRate = 48000;
inline constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Throws std::runtime_error when the file cannot be written or read.
void writeAudio(const std::string& path, const Channels& channels, int sampleRate, int format);
AudioFile readAudio(const std::string& path);
// A long file written a chunk at a time from a pattern repeated to `frames` frames; silence when
// the pattern holds zeros (it compresses to almost nothing).
void writeRepeated(const std::string& path, const Channels& pattern, std::size_t frames, int sampleRate, int format);

std::vector<float> noise(std::size_t length, std::uint64_t seed, float amplitude);
std::vector<float> sine(std::size_t length, double frequency, float amplitude, double sampleRate);
std::vector<float> added(const std::vector<float>& a, const std::vector<float>& b);

// Power within [low, high] Hz of samples [begin, end), summed over averaged frames.
double bandPower(const std::vector<float>& signal, std::size_t begin, std::size_t end, double low, double high,
                 double sampleRate);
double decibels(double ratio);

// The whole content of a file; empty when it cannot be read.
std::string bytesOf(const std::string& path);

} // namespace orq::render_test
