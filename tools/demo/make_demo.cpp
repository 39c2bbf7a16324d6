// plyvo-demo: writes the demonstration signal of the run command, a stereo file with a few strong
// resonances that drift slowly over noise and a speech-like voice (a pulse train through moving
// formants, in syllables). Deterministic: the same arguments give the same file.
#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "printable_text.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Xorshift generator: three shift-and-xor steps scramble a 64-bit state, so a given seed always
// replays the same sequence.
class Noise {
public:
    // Setting the low bit keeps the state nonzero; from zero, the shifts and xors would return
    // zero forever.
    explicit Noise(std::uint64_t seed) : state(seed | 1u) {}
    double next() // uniform in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Dropping 11 bits leaves 53, which a double holds exactly; scaling by 2^-52 gives [0, 2),
        // and subtracting 1 centres it.
        return static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
    }

private:
    std::uint64_t state;
};

// A two-pole resonator with unity gain at its centre (constant-skirt band-pass).
class Resonator {
public:
    // Call once per sample, in order, since each call advances the filter's history. Frequency may
    // change between calls because the coefficients are recomputed each time.
    double process(double x, double frequency, double bandwidth, double rate)
    {
        // Pole radius, below 1 for a positive bandwidth, which keeps the filter stable: 90 Hz at
        // 48000 Hz gives about 0.994. A wider band means a smaller radius and a faster decay.
        const double r = std::exp(-std::numbers::pi * bandwidth / rate);
        const double a1 = -2.0 * r * std::cos(kTwoPi * frequency / rate), a2 = r * r;
        const double y = (1.0 - r) * (x - r * x2) - a1 * y1 - a2 * y2;
        // The older sample must be shifted first, or x1 would be overwritten before x2 receives
        // it.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

struct Vowel {
    double f1, f2, f3;
};

// a, e, i, o, u of an adult voice.
constexpr std::array<Vowel, 5> kVowels{{{730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010},
                                        {570, 840, 2410}, {300, 870, 2240}}};

// State that must not be shared between left and right: separate noise makes the background
// differ, while the formant filters receive the same source and so produce the same voice on both
// sides.
struct Channel {
    Noise noise;
    double pink[3] = {0, 0, 0};
    std::array<Resonator, 3> formants;
};

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    double seconds = 10.0;
    int rate = 48000;
    CLI::App app{"Writes the demonstration signal: drifting resonances over noise and a speech-like voice.",
                 "plyvo-demo"};
    app.add_option("output", path, "WAV file to write")->required();
    app.add_option("--seconds", seconds, "Length in seconds (default 10)");
    app.add_option("--rate", rate, "Sample rate in Hz (default 48000)");
    try {
        // Help is also a ParseError in CLI11, so its handler has to come first to exit with 0
        // instead of 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& failure) {
        std::fprintf(stderr, "plyvo-demo: error: %s (see --help)\n", orq::render::printable(failure.what()).c_str());
        return 2;
    }
    // Written so that NaN fails too: it compares false with everything.
    if (!(std::isfinite(seconds) && seconds > 0.0 && seconds <= 3600.0) || rate < 8000 || rate > 384000) {
        std::fprintf(stderr, "plyvo-demo: error: length or rate out of range\n");
        return 2;
    }

    // Truncates to whole frames; a length shorter than one sample gives zero frames and the
    // synthesis loop is skipped.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    const double fs = rate;
    std::array<Channel, 2> channels{Channel{Noise(0x51E1A7C0u), {}, {}}, Channel{Noise(0x9A84C2E5u), {}, {}}};
    Noise jitter(0x0D17F3B9u);

    // Resonances: centre, drift depth and period, level; slightly different per channel.
    struct Tone {
        double centre, drift, period, level, pan;
    };
    const std::array<Tone, 4> tones{{{440.0, 25.0, 7.0, 0.10, 0.4},
                                     {1250.0, 120.0, 9.0, 0.12, 0.6},
                                     {3150.0, 200.0, 6.0, 0.09, 0.5},
                                     {6800.0, 350.0, 11.0, 0.05, 0.45}}};
    // One running phase per tone, shared by both channels, so panning changes level only.
    std::array<double, tones.size()> phase{};

    std::vector<float> interleaved(frames * 2);
    double glottalPhase = 0.0;
    for (std::size_t t = 0; t < frames; ++t) {
        const double time = static_cast<double>(t) / fs;

        // The voice: syllables of 250 ms, a vowel each, pitch gliding around 120 Hz.
        const double syllable = time / 0.25;
        const auto index = static_cast<std::size_t>(syllable);
        const double within = syllable - static_cast<double>(index);
        // Stepping by 3 modulo 5 visits the vowels in the order a, o, e, u, i. Each syllable's
        // target is the next one's start, so the formants stay continuous across the boundary.
        const Vowel& from = kVowels[(index * 3) % kVowels.size()];
        const Vowel& to = kVowels[(index * 3 + 3) % kVowels.size()];
        // Reaches the target vowel after a third of the syllable, about 83 ms, then holds it.
        const double glide = std::min(1.0, within * 3.0);
        const Vowel vowel{from.f1 + (to.f1 - from.f1) * glide, from.f2 + (to.f2 - from.f2) * glide,
                          from.f3 + (to.f3 - from.f3) * glide};
        const double pitch = 120.0 + 18.0 * std::sin(kTwoPi * time / 1.7) + 8.0 * std::sin(kTwoPi * time / 0.43);
        glottalPhase += pitch / fs;
        double pulse = 0.0;
        if (glottalPhase >= 1.0) {
            // Keeping the remainder instead of resetting to zero preserves the average pitch when
            // a period is not a whole number of samples.
            glottalPhase -= 1.0;
            pulse = 1.0;
        }
        // The squared sine is zero at both syllable ends, which hides the switch; every eighth
        // syllable drops to a tenth, like a pause.
        const double envelope = std::pow(std::sin(std::numbers::pi * within), 2.0) * ((index % 8) == 7 ? 0.1 : 1.0);
        const double breath = 0.05 * jitter.next();

        for (std::size_t c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            // Pink-ish noise from three one-pole stages of white noise.
            const double white = ch.noise.next();
            ch.pink[0] = 0.997 * ch.pink[0] + 0.029 * white;
            ch.pink[1] = 0.985 * ch.pink[1] + 0.032 * white;
            ch.pink[2] = 0.950 * ch.pink[2] + 0.048 * white;
            const double background = 0.6 * (ch.pink[0] + ch.pink[1] + ch.pink[2] + 0.08 * white);

            const double source = (pulse * 6.0 + breath) * envelope;
            const double voice = 1.0 * ch.formants[0].process(source, vowel.f1, 90.0, fs) +
                                 0.6 * ch.formants[1].process(source, vowel.f2, 120.0, fs) +
                                 0.35 * ch.formants[2].process(source, vowel.f3, 170.0, fs);

            double resonances = 0.0;
            for (std::size_t k = 0; k < tones.size(); ++k) {
                const Tone& tone = tones[k];
                // Pan 0.4 gives 0.8 left and 0.7 right; 0.5 gives 0.75 on both sides.
                const double gain = c == 0 ? 1.0 - tone.pan * 0.5 : 0.5 + tone.pan * 0.5;
                const double swell = 0.75 + 0.25 * std::sin(kTwoPi * time / (tone.period * 0.7) + static_cast<double>(k));
                resonances += tone.level * gain * swell * std::sin(phase[k]);
            }
            interleaved[t * 2 + c] = static_cast<float>(0.5 * background + 3.0 * voice + resonances);
        }
        for (std::size_t k = 0; k < tones.size(); ++k) {
            const Tone& tone = tones[k];
            const double frequency = tone.centre + tone.drift * std::sin(kTwoPi * time / tone.period + 0.7 * static_cast<double>(k));
            // Accumulating phase keeps the sine continuous while its frequency drifts, and the
            // wrap stops the value growing. This runs after the channel loop so both channels read
            // the same phase.
            phase[k] = std::fmod(phase[k] + kTwoPi * frequency / fs, kTwoPi);
        }
    }

    // At most -1 dBFS.
    float peak = 0.0f;
    for (float v : interleaved)
        peak = std::max(peak, std::abs(v));
    // Only scales down, with one factor for both channels to keep their balance: a peak of 1.782
    // halves everything.
    if (peak > 0.891f)
        for (float& v : interleaved)
            v *= 0.891f / peak;

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "plyvo-demo: error: cannot write \"%s\": %s\n", orq::render::printable(path).c_str(),
                     sf_strerror(nullptr));
        return 4;
    }
    // Makes libsndfile saturate out-of-range values during conversion to 24-bit integers instead
    // of wrapping them.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const bool ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) ==
                    static_cast<sf_count_t>(frames);
    // The close comes first in the condition so that it runs even after a short write; the
    // incomplete file is then deleted.
    if (sf_close(file) != 0 || !ok) {
        std::fprintf(stderr, "plyvo-demo: error: cannot write \"%s\"\n", orq::render::printable(path).c_str());
        std::remove(path.c_str());
        return 4;
    }
    return 0;
}
