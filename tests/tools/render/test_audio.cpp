/*
 * Builds test signals as one float vector per channel, moves them to and from sound files, and
 * measures them in the frequency domain. The file functions convert between that layout and the
 * interleaved frames libsndfile takes, and throw when a file cannot be opened. The generators are
 * deterministic, so a test gets the same samples on each run. Band power comes back as a raw sum,
 * which decibels turns into a level once the caller has divided two such sums.
 */
#include "test_audio.h"

#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace orq::render_test {

// The first channel sets the frame count, so the others must be at least as long.
void writeAudio(const std::string& path, const Channels& channels, int sampleRate, int format)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    // Sample t of channel c lands at t * channels + c: in stereo, frame 3 of the right channel
    // goes to index 7.
    for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[t * channels.size() + c] = channels[c][t];
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

void writeRepeated(const std::string& path, const Channels& pattern, std::size_t frames, int sampleRate, int format)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(pattern.size());
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    const std::size_t length = pattern[0].size();
    std::vector<float> interleaved(length * pattern.size());
    for (std::size_t t = 0; t < length; ++t)
        for (std::size_t c = 0; c < pattern.size(); ++c)
            interleaved[t * pattern.size() + c] = pattern[c][t];
    // The buffer holds a single pattern, so memory does not grow with frames. The last pass is cut
    // short: a pattern of 1000 and 2500 frames give writes of 1000, 1000 and 500.
    for (std::size_t done = 0; done < frames; done += length)
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(std::min(length, frames - done)));
    sf_close(file);
}

AudioFile readAudio(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path);
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channels);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    AudioFile audio{info.samplerate, info.format, Channels(channels, std::vector<float>(static_cast<std::size_t>(info.frames)))};
    for (std::size_t t = 0; t < static_cast<std::size_t>(info.frames); ++t)
        for (std::size_t c = 0; c < channels; ++c)
            audio.channels[c][t] = interleaved[t * channels + c];
    return audio;
}

std::vector<float> noise(std::size_t length, std::uint64_t seed, float amplitude)
{
    std::vector<float> out(length);
    // Xorshift never leaves a zero state, so the lowest bit is forced on. Seeds 6 and 7 therefore
    // give the same noise.
    std::uint64_t state = seed | 1u;
    for (float& v : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits fit a double exactly; scaling by 2^-52 gives [0, 2), and subtracting 1
        // centres it on zero.
        v = amplitude * static_cast<float>(static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0);
    }
    return out;
}

std::vector<float> sine(std::size_t length, double frequency, float amplitude, double sampleRate)
{
    std::vector<float> out(length);
    for (std::size_t t = 0; t < length; ++t)
        out[t] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(t) / sampleRate));
    return out;
}

// The length follows a, so b must have at least as many samples.
std::vector<float> added(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out(a.size());
    for (std::size_t t = 0; t < a.size(); ++t)
        out[t] = a[t] + b[t];
    return out;
}

double bandPower(const std::vector<float>& signal, std::size_t begin, std::size_t end, double low, double high,
                 double sampleRate)
{
    constexpr int kSize = 8192;
    std::vector<float> frame(kSize);
    std::vector<fftwf_complex> bins(kSize / 2 + 1);
    // The plan is tied to these two buffers, so each frame is copied into the same storage before
    // it executes.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kSize, frame.data(), bins.data(), FFTW_ESTIMATE);
    // Bin k sits at k * sampleRate / 8192 Hz, and rounding inward keeps bins outside the band out.
    // At 48000 Hz, 1000 to 2000 Hz gives bins 171 to 341.
    const auto first = static_cast<std::size_t>(std::ceil(low * kSize / sampleRate));
    const auto last = std::min(bins.size() - 1, static_cast<std::size_t>(std::floor(high * kSize / sampleRate)));
    double power = 0.0;
    // Frames overlap by half. A tail too short for a frame is left out, and a range under 8192
    // samples gives zero.
    for (std::size_t start = begin; start + kSize <= end; start += kSize / 2) {
        for (std::size_t i = 0; i < kSize; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kSize);
            frame[i] = signal[start + i] * static_cast<float>(w);
        }
        fftwf_execute(plan);
        for (std::size_t k = first; k <= last; ++k)
            power += static_cast<double>(bins[k][0]) * static_cast<double>(bins[k][0]) +
                     static_cast<double>(bins[k][1]) * static_cast<double>(bins[k][1]);
    }
    fftwf_destroy_plan(plan);
    return power;
}

// The factor is 10 because the ratio is of powers: 100 gives 20 dB, and zero gives minus infinity.
double decibels(double ratio) { return 10.0 * std::log10(ratio); }

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace orq::render_test
