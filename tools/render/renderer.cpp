#include "renderer.h"

#include <samplerate.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "render_error.h"

namespace orq::render {

namespace {

// Pointers to samples [start, start + count) of each channel, or to a silent buffer past the end.
void pointTo(const Audio& audio, std::size_t start, std::size_t count, std::vector<float>& staging,
             std::array<float*, 2>& pointers, std::size_t channelCount)
{
    const std::size_t frames = audio.frames();
    staging.resize(channelCount * count);
    for (std::size_t c = 0; c < channelCount; ++c) {
        const std::vector<float>& source = audio.channels[std::min(c, audio.channels.size() - 1)];
        if (start + count <= frames && c < audio.channels.size()) {
            pointers[c] = const_cast<float*>(source.data() + start);
            continue;
        }
        // A block reaching past the end (the tail), or a channel duplicated from mono.
        float* out = staging.data() + c * count;
        for (std::size_t t = 0; t < count; ++t)
            out[t] = start + t < frames ? source[start + t] : 0.0f;
        pointers[c] = out;
    }
}

} // namespace

Audio renderAligned(PluginSession& session, const Audio& main, const Audio* sidechain, int block,
                    const ProgressCallback& progress)
{
    const std::size_t channels = main.channels.size();
    const std::size_t keyChannels = sidechain != nullptr ? std::max(sidechain->channels.size(), channels) : 0;
    const std::size_t frames = main.frames();
    const auto latency = static_cast<std::size_t>(std::max(0, session.latencySamples()));
    const std::size_t total = frames + latency;
    const auto blockSize = static_cast<std::size_t>(block);

    Audio out;
    out.sampleRate = main.sampleRate;
    out.format = main.format;
    out.channels.assign(channels, std::vector<float>(frames));

    std::vector<float> mainStaging, keyStaging;
    std::vector<std::vector<float>> rendered(channels, std::vector<float>(blockSize));
    std::array<float*, 2> mainPointers{}, keyPointers{}, outPointers{};
    for (std::size_t c = 0; c < channels; ++c)
        outPointers[c] = rendered[c].data();

    for (std::size_t start = 0; start < total; start += blockSize) {
        const std::size_t count = std::min(blockSize, total - start);
        pointTo(main, start, count, mainStaging, mainPointers, channels);
        if (sidechain != nullptr)
            pointTo(*sidechain, start, count, keyStaging, keyPointers, keyChannels);
        if (!session.process({mainPointers.data(), channels}, {keyPointers.data(), keyChannels},
                             {outPointers.data(), channels}, static_cast<int>(count)))
            throw RenderError(kExitPlugin, "the plug-in refused the block at sample " + std::to_string(start));
        // Output sample t + latency answers input sample t.
        for (std::size_t t = 0; t < count; ++t) {
            const std::size_t position = start + t;
            if (position < latency)
                continue;
            for (std::size_t c = 0; c < channels; ++c)
                out.channels[c][position - latency] = rendered[c][t];
        }
        if (progress)
            progress(static_cast<double>(start + count) / static_cast<double>(std::max<std::size_t>(total, 1)));
    }
    return out;
}

Audio resampled(const Audio& audio, double rate)
{
    Audio out;
    out.sampleRate = rate;
    out.format = audio.format;
    const double ratio = rate / audio.sampleRate;
    for (const std::vector<float>& channel : audio.channels) {
        const auto length = static_cast<std::size_t>(std::llround(static_cast<double>(channel.size()) * ratio));
        std::vector<float> converted(length + 16);
        SRC_DATA data{};
        data.data_in = channel.data();
        data.input_frames = static_cast<long>(channel.size());
        data.data_out = converted.data();
        data.output_frames = static_cast<long>(converted.size());
        data.src_ratio = ratio;
        const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
        if (error != 0)
            throw RenderError(kExitFailure, std::string("resampling failed: ") + src_strerror(error));
        converted.resize(static_cast<std::size_t>(data.output_frames_gen));
        converted.resize(length, 0.0f);
        out.channels.push_back(std::move(converted));
    }
    return out;
}

} // namespace orq::render
