#include "analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

namespace orq::render {

namespace {

constexpr std::size_t kPoints = 240;
constexpr std::size_t kMaxColumns = 800;
constexpr double kPresentPower = 1e-9; // -90 dB: a band quieter than this at the input shows no reduction
constexpr double kLimitDb = 60.0;      // reductions are shown within ±60 dB

double toDb(double power) { return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity(); }

// FFTW's planner is not thread-safe; the files of a batch are analysed side by side.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct FftwDeleter {
    void operator()(float* p) const { fftwf_free(p); }
    void operator()(fftwf_complex* p) const { fftwf_free(p); }
};

// Per-point band power of one frame of every channel summed, on a shared Hann window.
class BandAnalyzer {
public:
    BandAnalyzer(std::size_t frameSize, double sampleRate, const std::vector<double>& points)
        : size(frameSize),
          frame(fftwf_alloc_real(frameSize)),
          spectrum(fftwf_alloc_complex(frameSize / 2 + 1)),
          window(frameSize)
    {
        {
            const std::lock_guard<std::mutex> lock(plannerMutex());
            plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), frame.get(), spectrum.get(), FFTW_ESTIMATE);
        }
        double energy = 0.0;
        for (std::size_t i = 0; i < size; ++i) {
            window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                                static_cast<double>(size)));
            energy += static_cast<double>(window[i]) * static_cast<double>(window[i]);
        }
        // A full-scale sine reads 0 dB once its bins are summed.
        scale = 1.0 / (static_cast<double>(size) * energy / 4.0);
        const double binWidth = sampleRate / static_cast<double>(size);
        const std::size_t lastBin = size / 2;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double left = i == 0 ? points[0] : std::sqrt(points[i - 1] * points[i]);
            const double right = i + 1 == points.size() ? points[i] : std::sqrt(points[i] * points[i + 1]);
            auto first = static_cast<std::size_t>(std::ceil(left / binWidth));
            auto last = std::min(lastBin, static_cast<std::size_t>(std::floor(right / binWidth)));
            double fraction = -1.0;
            if (first > last) { // narrower than a bin: interpolated between its two neighbours
                const double position = std::min(static_cast<double>(lastBin), points[i] / binWidth);
                first = static_cast<std::size_t>(position);
                last = std::min(lastBin, first + 1);
                fraction = position - static_cast<double>(first);
            }
            ranges.push_back({first, last, fraction});
        }
    }
    ~BandAnalyzer()
    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        fftwf_destroy_plan(plan);
    }
    BandAnalyzer(const BandAnalyzer&) = delete;
    BandAnalyzer& operator=(const BandAnalyzer&) = delete;

    // The band powers of samples [start, start + size) of a stream whose samples from `first` on
    // are held in channels; samples before 0 or from `end` on read as 0.
    void analyze(const std::vector<std::vector<float>>& channels, std::ptrdiff_t first, std::ptrdiff_t end,
                 std::ptrdiff_t start, std::vector<double>& bands)
    {
        std::fill(bands.begin(), bands.end(), 0.0);
        // The frame's samples that lie in [0, end); the rest read as 0.
        const auto length = static_cast<std::ptrdiff_t>(size);
        const std::ptrdiff_t from = std::clamp<std::ptrdiff_t>(-start, 0, length);
        const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(end - start, from, length);
        float* samples = frame.get();
        std::fill(samples, samples + from, 0.0f);
        std::fill(samples + to, samples + length, 0.0f);
        for (const std::vector<float>& channel : channels) {
            const float* source = channel.data() + (start - first);
            for (std::ptrdiff_t i = from; i < to; ++i)
                samples[i] = source[i] * window[static_cast<std::size_t>(i)];
            fftwf_execute(plan);
            const auto binPower = [this](std::size_t k) {
                const double re = spectrum.get()[k][0], im = spectrum.get()[k][1];
                return re * re + im * im;
            };
            for (std::size_t p = 0; p < ranges.size(); ++p) {
                const Range& range = ranges[p];
                double power = 0.0;
                if (range.fraction >= 0.0) {
                    power = binPower(range.first) * (1.0 - range.fraction) + binPower(range.last) * range.fraction;
                } else {
                    for (std::size_t k = range.first; k <= range.last; ++k)
                        power += binPower(k);
                }
                bands[p] += power * scale;
            }
        }
    }

private:
    std::size_t size;
    std::unique_ptr<float[], FftwDeleter> frame;
    std::unique_ptr<fftwf_complex[], FftwDeleter> spectrum;
    std::vector<float> window;
    fftwf_plan plan;
    double scale = 1.0;
    // The bins of one point: summed from first to last, or interpolated at fraction between them.
    struct Range {
        std::size_t first, last;
        double fraction;
    };
    std::vector<Range> ranges;
};

} // namespace

LoudnessMeter::LoudnessMeter(int channels, double sampleRate)
    : loudness(channels, sampleRate), truePeak(channels, sampleRate)
{
}

void LoudnessMeter::add(const Audio& chunk, std::size_t frames)
{
    if (frames == 0) // the end of the stream may come as an empty chunk without channels
        return;
    loudness.add(chunk, frames);
    truePeak.add(chunk, frames);
}

Loudness LoudnessMeter::result() const
{
    Loudness result{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    if (const double lufs = loudness.lufs(); std::isfinite(lufs))
        result.integratedLufs = lufs;
    const double peak = truePeak.peak();
    if (peak > 0.0)
        result.truePeakDb = 20.0 * std::log10(peak);
    return result;
}

// The running state: the frames not yet analysed of input and output, and the sums so far.
struct SpectralAccumulator::Frames {
    Frames(double rate, std::size_t expectedFrames, double topHz)
    {
        const double top = std::min({20000.0, rate / 2.0, topHz > 0.0 ? topHz : rate / 2.0});
        for (std::size_t i = 0; i < kPoints; ++i)
            result.frequencies.push_back(20.0 * std::pow(top / 20.0, static_cast<double>(i) / (kPoints - 1)));
        // About 85 ms frames, half a frame apart (Welch's overlap for a Hann window).
        while (static_cast<double>(size) < rate * 0.085)
            size *= 2;
        hop = size / 2;
        expectedFrameCount = std::max<std::size_t>((expectedFrames + hop - 1) / hop, 1);
        columns = std::min(kMaxColumns, expectedFrameCount);
        result.secondsPerColumn =
            expectedFrames == 0 ? 0.0 : static_cast<double>(expectedFrames) / rate / static_cast<double>(columns);
        inputBands = std::make_unique<BandAnalyzer>(size, rate, result.frequencies);
        outputBands = std::make_unique<BandAnalyzer>(size, rate, result.frequencies);
        in.assign(kPoints, 0.0);
        out.assign(kPoints, 0.0);
        inTotal.assign(kPoints, 0.0);
        outTotal.assign(kPoints, 0.0);
        sum.assign(kPoints, 0.0);
        present.assign(kPoints, 0);
        result.maximumReductionDb.assign(kPoints, 0.0);
        result.reductionOverTime.assign(columns, std::vector<float>(kPoints, 0.0f));
        columnCounts.assign(columns, std::vector<std::size_t>(kPoints));
    }

    // Frame f starts half a frame before sample f * hop, so that the first samples are weighted
    // fully; every frame that starts before the end of the stream is analysed.
    std::ptrdiff_t frameStart(std::size_t f) const
    {
        return static_cast<std::ptrdiff_t>(f * hop) - static_cast<std::ptrdiff_t>(size / 2);
    }

    void analyzeReady(bool atEnd)
    {
        const std::size_t ready = std::min(inputSeen, outputSeen);
        const auto end = static_cast<std::ptrdiff_t>(ready);
        for (;; ++next) {
            if (atEnd ? next * hop >= ready : frameStart(next) + static_cast<std::ptrdiff_t>(size) > end)
                break;
            inputBands->analyze(inputHeld, heldFrom, end, frameStart(next), in);
            outputBands->analyze(outputHeld, heldFrom, end, frameStart(next), out);
            accumulate(next);
        }
        // Keep only what the next frame needs.
        const std::ptrdiff_t keepFrom = std::max<std::ptrdiff_t>(0, frameStart(next));
        if (keepFrom - heldFrom >= 16384) {
            for (auto* held : {&inputHeld, &outputHeld})
                for (auto& channel : *held) {
                    const auto drop = std::min<std::ptrdiff_t>(keepFrom - heldFrom,
                                                               static_cast<std::ptrdiff_t>(channel.size()));
                    channel.erase(channel.begin(), channel.begin() + drop);
                }
            heldFrom = keepFrom;
        }
    }

    void accumulate(std::size_t f)
    {
        const std::size_t column = std::min(columns - 1, f * columns / expectedFrameCount);
        for (std::size_t p = 0; p < kPoints; ++p) {
            inTotal[p] += in[p];
            outTotal[p] += out[p];
            if (!(in[p] >= kPresentPower))
                continue;
            const double ratio = in[p] / (out[p] > 0.0 ? out[p] : 0.0); // a NaN output reads as silence
            if (std::isnan(ratio))
                continue; // both overflowed to infinity: no level difference can be told
            const double difference = toDb(ratio);
            const double reduction = std::clamp(difference, -kLimitDb, kLimitDb);
            sum[p] += reduction;
            ++present[p];
            result.maximumReductionDb[p] = std::max(result.maximumReductionDb[p], reduction);
            result.reductionOverTime[column][p] += static_cast<float>(reduction);
            ++columnCounts[column][p];
        }
    }

    static void hold(std::vector<std::vector<float>>& held, const Audio& chunk)
    {
        held.resize(chunk.channels.size());
        for (std::size_t c = 0; c < chunk.channels.size(); ++c)
            held[c].insert(held[c].end(), chunk.channels[c].begin(), chunk.channels[c].end());
    }

    SpectralComparison result;
    std::size_t size = 1024, hop = 256, expectedFrameCount = 1, columns = 1;
    std::unique_ptr<BandAnalyzer> inputBands, outputBands;
    std::vector<std::vector<float>> inputHeld, outputHeld;
    std::ptrdiff_t heldFrom = 0; // the stream position of the first held sample
    std::size_t inputSeen = 0, outputSeen = 0, next = 0;
    std::vector<double> in, out, inTotal, outTotal, sum;
    std::vector<std::size_t> present;
    std::vector<std::vector<std::size_t>> columnCounts;
};

SpectralAccumulator::SpectralAccumulator(double sampleRate, std::size_t expectedFrames, double topHz)
    : frames(std::make_unique<Frames>(sampleRate, expectedFrames, topHz))
{
}

SpectralAccumulator::~SpectralAccumulator() = default;

void SpectralAccumulator::addInput(const Audio& chunk)
{
    if (chunk.frames() == 0)
        return;
    Frames::hold(frames->inputHeld, chunk);
    frames->inputSeen += chunk.frames();
    frames->analyzeReady(false);
}

void SpectralAccumulator::addOutput(const Audio& chunk)
{
    if (chunk.frames() == 0)
        return;
    Frames::hold(frames->outputHeld, chunk);
    frames->outputSeen += chunk.frames();
    frames->analyzeReady(false);
}

SpectralComparison SpectralAccumulator::finish()
{
    Frames& f = *frames;
    f.analyzeReady(true);
    SpectralComparison result = std::move(f.result);
    const double count = static_cast<double>(std::max<std::size_t>(f.next, 1));
    for (std::size_t p = 0; p < kPoints; ++p) {
        result.inputLevelDb.push_back(std::max(-150.0, toDb(f.inTotal[p] / count)));
        result.outputLevelDb.push_back(std::max(-150.0, toDb(f.outTotal[p] / count)));
        result.averageReductionDb.push_back(f.present[p] > 0 ? f.sum[p] / static_cast<double>(f.present[p]) : 0.0);
    }
    for (std::size_t c = 0; c < f.columns; ++c)
        for (std::size_t p = 0; p < kPoints; ++p)
            if (f.columnCounts[c][p] > 0)
                result.reductionOverTime[c][p] /= static_cast<float>(f.columnCounts[c][p]);
    return result;
}

std::vector<ReductionPeak> largestReductions(const SpectralComparison& comparison, std::size_t count,
                                             double minimumDb)
{
    const std::vector<double>& r = comparison.averageReductionDb;
    std::vector<ReductionPeak> peaks;
    for (std::size_t p = 0; p < r.size(); ++p) {
        const bool aboveLeft = p == 0 || r[p] > r[p - 1];
        const bool notBelowRight = p + 1 == r.size() || r[p] >= r[p + 1];
        if (aboveLeft && notBelowRight && r[p] >= minimumDb)
            peaks.push_back({comparison.frequencies[p], r[p], comparison.maximumReductionDb[p]});
    }
    std::sort(peaks.begin(), peaks.end(),
              [](const ReductionPeak& a, const ReductionPeak& b) { return a.averageDb > b.averageDb; });
    // One entry per region: a smaller peak within a third of an octave of a larger one is its ripple.
    std::vector<ReductionPeak> distinct;
    for (const ReductionPeak& peak : peaks) {
        bool separate = true;
        for (const ReductionPeak& kept : distinct)
            separate = separate && std::abs(std::log2(peak.frequency / kept.frequency)) > 1.0 / 3.0;
        if (separate && distinct.size() < count)
            distinct.push_back(peak);
    }
    return distinct;
}

} // namespace orq::render
