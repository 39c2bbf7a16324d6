#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <xsimd/xsimd.hpp>

namespace orq::render {

namespace {

constexpr std::size_t kTaps = 49;
constexpr double kNegligible = 1e-6; // coefficients this small are left out, as libebur128 does

std::size_t oversampling(double sampleRate) { return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1; }

using Batch = xsimd::batch<float>;
constexpr std::size_t kLanes = Batch::size;

// Largest magnitude; a NaN never wins (as in libebur128's comparisons).
inline float largerMagnitude(float peak, float sample)
{
    const float magnitude = std::fabs(sample);
    return peak < magnitude ? magnitude : peak;
}
inline Batch largerMagnitude(Batch peak, Batch sample)
{
    const Batch magnitude = xsimd::abs(sample);
    return xsimd::select(peak < magnitude, magnitude, peak);
}

} // namespace

TruePeakMeter::TruePeakMeter(int channels, double sampleRate)
    : held(static_cast<std::size_t>(channels)), peaks(static_cast<std::size_t>(channels), 0.0f)
{
    const std::size_t factor = oversampling(sampleRate);
    if (factor > 1) {
        // Tap j belongs to phase j % factor and reads the input j / factor samples back.
        phases.resize(factor);
        for (std::size_t j = 0; j < kTaps; ++j) {
            const double m = static_cast<double>(j) - static_cast<double>(kTaps - 1) / 2.0;
            const double x = m * std::numbers::pi / static_cast<double>(factor);
            double c = std::abs(m) > kNegligible ? std::sin(x) / x : 1.0;
            c *= 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(kTaps - 1)));
            if (std::abs(c) <= kNegligible)
                continue;
            InterpolatorPhase& phase = phases[j % factor];
            phase.delays.push_back(j / factor);
            phase.coefficients.push_back(static_cast<float>(c));
            reach = std::max(reach, j / factor);
        }
    }
    for (std::vector<float>& channel : held)
        channel.assign(reach, 0.0f);
}

void TruePeakMeter::add(const Audio& chunk, std::size_t frames)
{
    for (std::size_t c = 0; c < held.size(); ++c)
        measure(held[c], chunk.channels[c], frames, peaks[c]);
}

void TruePeakMeter::measure(std::vector<float>& past, const std::vector<float>& samples, std::size_t frames,
                            float& channelPeak)
{
    if (frames == 0)
        return;
    Batch lanes(0.0f); // running maxima per lane
    float peak = channelPeak;
    std::size_t t = 0;
    for (; t + kLanes <= frames; t += kLanes)
        lanes = largerMagnitude(lanes, Batch::load_unaligned(samples.data() + t));
    for (; t < frames; ++t)
        peak = largerMagnitude(peak, samples[t]);
    if (!phases.empty()) {
        past.resize(reach);
        past.insert(past.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames));
        // Whole groups of outputs; the padding is not measured.
        past.resize(reach + (frames + kTruePeakGroup - 1) / kTruePeakGroup * kTruePeakGroup, 0.0f);
        // Output t of a phase answers input sample t (held at reach + t) and the ones before it.
        const float* input = past.data() + reach;
        peak = largerMagnitude(peak, interpolatedPeak(phases, input, frames));
        // Keep the last `reach` samples of the stream for the next chunk.
        std::copy(input + frames - reach, input + frames, past.begin());
        past.resize(reach);
    }
    alignas(Batch::arch_type::alignment()) float lane[kLanes];
    lanes.store_aligned(lane);
    for (float value : lane)
        peak = largerMagnitude(peak, value);
    channelPeak = peak;
}

double TruePeakMeter::peak() const
{
    float largest = 0.0f;
    for (float channelPeak : peaks)
        largest = std::max(largest, channelPeak);
    return largest;
}

} // namespace orq::render
