#include "integrated_loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orq::render {

namespace {

// The gates, as energies: a block counts from -70 LUFS on, then from 10 LU under the mean of those.
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
const double kRelativeGate = std::pow(10.0, -10.0 / 10.0);
// A filter memory this small is worth nothing to any measure; it is cleared before it decays into
// the denormal range, where the arithmetic would crawl.
constexpr double kNegligible = 1e-100;

double energyToLoudness(double energy) { return 10.0 * (std::log(energy) / std::log(10.0)) - 0.691; }

// The K-weighting at a rate: a high shelf (+4 dB from about 1.7 kHz) and a high pass at 38 Hz,
// designed as libebur128 designs them.
void kWeighting(double rate, IntegratedLoudness::Section& shelf, IntegratedLoudness::Section& highPass)
{
    double f0 = 1681.974450955533;
    const double gain = 3.999843853973347;
    double q = 0.7071752369554196;
    double k = std::tan(std::numbers::pi * f0 / rate);
    const double vh = std::pow(10.0, gain / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(std::numbers::pi * f0 / rate);
    highPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k),
                (1.0 - k / q + k * k) / (1.0 + k / q + k * k)};
}

// Each channel's weight by its position in the file, as libebur128 assigns positions: L R C (LFE)
// Ls Rs, or L R Ls Rs for four channels; surrounds count 1.41, the LFE and any further channel not
// at all.
double channelWeight(std::size_t channel, std::size_t channels)
{
    if (channels == 4)
        return channel < 2 ? 1.0 : 1.41;
    if (channels == 5)
        return channel < 3 ? 1.0 : 1.41;
    constexpr double kByPosition[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
    return channel < std::size(kByPosition) ? kByPosition[channel] : 0.0;
}

// Filters `frames` samples of N channels and adds their squares to each channel's segment sum.
// The channels' memories live in locals and their recursions interleave, so the loop runs at the
// speed of one channel's dependency chain.
template <std::size_t N>
void filterGroup(const IntegratedLoudness::Section& s, const IntegratedLoudness::Section& h,
                 const float* const* inputs, IntegratedLoudness::ChannelState* const* states, std::size_t frames)
{
    double pre1[N], pre2[N], low1[N], low2[N], sum[N];
    for (std::size_t n = 0; n < N; ++n) {
        pre1[n] = states[n]->pre1;
        pre2[n] = states[n]->pre2;
        low1[n] = states[n]->low1;
        low2[n] = states[n]->low2;
        sum[n] = 0.0;
    }
    for (std::size_t t = 0; t < frames; ++t) {
        for (std::size_t n = 0; n < N; ++n) {
            const double x = static_cast<double>(inputs[n][t]);
            // Transposed direct form II, with the feedback product subtracted last: the
            // recursion through pre1 (and low1) is one add, one multiply and one subtract.
            const double y = s.b0 * x + pre1[n];
            pre1[n] = (s.b1 * x + pre2[n]) - s.a1 * y;
            pre2[n] = s.b2 * x - s.a2 * y;
            const double z = h.b0 * y + low1[n];
            low1[n] = (h.b1 * y + low2[n]) - h.a1 * z;
            low2[n] = h.b2 * y - h.a2 * z;
            sum[n] += z * z;
        }
    }
    for (std::size_t n = 0; n < N; ++n) {
        states[n]->pre1 = pre1[n];
        states[n]->pre2 = pre2[n];
        states[n]->low1 = low1[n];
        states[n]->low2 = low2[n];
        states[n]->segment += sum[n];
    }
}

} // namespace

IntegratedLoudness::IntegratedLoudness(int channels, double sampleRate)
{
    kWeighting(sampleRate, shelf, highPass);
    const auto count = static_cast<std::size_t>(std::max(channels, 0));
    for (std::size_t c = 0; c < count; ++c) {
        const double weight = channelWeight(c, count);
        if (weight > 0.0) {
            measured.push_back(c);
            weights.push_back(weight);
        }
    }
    states.resize(measured.size());
    segmentFrames = std::max<std::size_t>(1, (static_cast<std::size_t>(sampleRate) + 5) / 10);
}

void IntegratedLoudness::add(const Audio& chunk, std::size_t frames)
{
    for (std::size_t done = 0; done < frames;) {
        const std::size_t take = std::min(frames - done, segmentFrames - inSegment);
        filter(chunk, done, take);
        done += take;
        inSegment += take;
        if (inSegment == segmentFrames)
            closeSegment();
    }
}

void IntegratedLoudness::filter(const Audio& chunk, std::size_t from, std::size_t frames)
{
    for (std::size_t m = 0; m < measured.size(); m += 2) {
        const float* inputs[2] = {chunk.channels[measured[m]].data() + from, nullptr};
        ChannelState* group[2] = {&states[m], nullptr};
        if (m + 1 < measured.size()) {
            inputs[1] = chunk.channels[measured[m + 1]].data() + from;
            group[1] = &states[m + 1];
            filterGroup<2>(shelf, highPass, inputs, group, frames);
        } else {
            filterGroup<1>(shelf, highPass, inputs, group, frames);
        }
    }
}

void IntegratedLoudness::closeSegment()
{
    double weighted = 0.0;
    for (std::size_t m = 0; m < states.size(); ++m) {
        ChannelState& state = states[m];
        weighted += state.segment * weights[m];
        state.segment = 0.0;
        for (double* memory : {&state.pre1, &state.pre2, &state.low1, &state.low2})
            if (std::abs(*memory) < kNegligible)
                *memory = 0.0;
    }
    segments[segmentsSeen % 4] = weighted;
    ++segmentsSeen;
    inSegment = 0;
    // A block is the last four segments; the first one closes 400 ms in.
    if (segmentsSeen < 4)
        return;
    const double energy =
        (segments[0] + segments[1] + segments[2] + segments[3]) / static_cast<double>(4 * segmentFrames);
    if (energy >= kAbsoluteGate)
        blocks.push_back(energy);
}

double IntegratedLoudness::lufs() const
{
    constexpr double kSilence = -std::numeric_limits<double>::infinity();
    if (blocks.empty())
        return kSilence;
    double total = 0.0;
    for (double block : blocks)
        total += block;
    const double threshold = total / static_cast<double>(blocks.size()) * kRelativeGate;
    double gated = 0.0;
    std::size_t counted = 0;
    for (double block : blocks)
        if (block >= threshold) {
            gated += block;
            ++counted;
        }
    return counted == 0 ? kSilence : energyToLoudness(gated / static_cast<double>(counted));
}

} // namespace orq::render
