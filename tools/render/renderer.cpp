/*
 * Streams audio through the plug-in in blocks with its latency taken out, and converts sample
 * rates chunk by chunk. Both classes append to the caller's Audio and keep leftovers between
 * calls, so chunks may have any length. Main and key samples wait in two queues with their own
 * read positions; a block runs once both hold enough, so the key should be added before the main
 * samples it accompanies. One finish call ends each stream: the renderer pushes out the delayed
 * tail, the resampler drains its filter and settles the exact length. renderAligned runs the same
 * steps over audio held whole in memory.
 */
#include "renderer.h"

#include <samplerate.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "render_error.h"

namespace orq::render {

namespace {

using Queue = std::vector<std::vector<float>>;

void appendTo(Queue& queue, const Audio& chunk, std::size_t from, std::size_t count)
{
    queue.resize(std::max(queue.size(), chunk.channels.size()));
    for (std::size_t c = 0; c < chunk.channels.size(); ++c) {
        const auto begin = chunk.channels[c].begin() + static_cast<std::ptrdiff_t>(from);
        queue[c].insert(queue[c].end(), begin, begin + static_cast<std::ptrdiff_t>(count));
    }
}

// Drops the samples already used once they make up most of a queue, keeping it short.
void compact(Queue& queue, std::size_t& start)
{
    // Erasing moves what remains, so it waits until at least as much is dropped as is moved: with
    // 40000 samples queued, a start of 16384 stays and one of 20000 is cut.
    if (queue.empty() || start < 16384 || start * 2 < queue[0].size())
        return;
    for (auto& channel : queue)
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(start));
    start = 0;
}

// The first channel speaks for the others, so they must be equally long, and start must not pass
// the end or the subtraction wraps.
std::size_t available(const Queue& queue, std::size_t start) { return queue.empty() ? 0 : queue[0].size() - start; }

} // namespace

void append(Audio& out, const Audio& chunk, std::size_t from, std::size_t count)
{
    appendTo(out.channels, chunk, from, count);
}

// The latency is read once, here, and a negative one counts as zero. processBlocks has room for
// two pointers per bus, so neither channel count may exceed 2.
AlignedRenderer::AlignedRenderer(PluginSession& s, int mainChannels, int sidechainChannels, int block)
    : session(s),
      channels(static_cast<std::size_t>(mainChannels)),
      keyChannels(static_cast<std::size_t>(sidechainChannels)),
      blockSize(static_cast<std::size_t>(block)),
      latency(static_cast<std::size_t>(std::max(0, s.latencySamples()))),
      mainPending(channels),
      rendered(channels, std::vector<float>(blockSize)),
      keySilence(keyChannels, std::vector<float>(blockSize))
{
}

void AlignedRenderer::addKey(const Audio& key)
{
    appendTo(keyPending, key, 0, key.frames());
}

void AlignedRenderer::addMain(const Audio& main, Audio& out)
{
    appendTo(mainPending, main, 0, main.frames());
    processBlocks(out, false);
}

// With 1000 input samples and a latency of 64, 1064 go through the plug-in and the first 64 are
// dropped, leaving 1000. A second call would add the silence again.
void AlignedRenderer::finish(Audio& out)
{
    // The tail: silence for as long as the latency, so the last input sample comes out.
    for (auto& channel : mainPending)
        channel.resize(channel.size() + latency, 0.0f);
    processBlocks(out, true);
}

void AlignedRenderer::processBlocks(Audio& out, bool final)
{
    out.channels.resize(channels);
    std::array<float*, 2> mainPointers{}, keyPointers{}, outPointers{};
    for (std::size_t c = 0; c < channels; ++c)
        outPointers[c] = rendered[c].data();
    for (;;) {
        const std::size_t waiting = available(mainPending, mainStart);
        const std::size_t keyWaiting = available(keyPending, keyStart);
        // Mid-stream only whole blocks, and only once the key has caught up; at the end the rest.
        if (waiting == 0 || (!final && (waiting < blockSize || (keyChannels > 0 && keyWaiting < blockSize))))
            break;
        // With blocks of 512 and 1300 samples waiting, two blocks run and 276 stay queued; only
        // the final call sends them as a short block.
        const std::size_t count = std::min(blockSize, waiting);
        for (std::size_t c = 0; c < channels; ++c)
            mainPointers[c] = mainPending[c].data() + mainStart;
        for (std::size_t c = 0; c < keyChannels; ++c) {
            float* silence = keySilence[c].data();
            if (keyPending.empty()) {
                std::fill(silence, silence + count, 0.0f);
                keyPointers[c] = silence;
                continue;
            }
            // A key with fewer channels than the bus repeats its last one, so a mono key feeds
            // both sides.
            const std::vector<float>& source = keyPending[std::min(c, keyPending.size() - 1)];
            if (keyWaiting >= count) {
                keyPointers[c] = const_cast<float*>(source.data() + keyStart);
                continue;
            }
            // The key has ended: what there is, then silence.
            std::fill(silence, silence + count, 0.0f);
            std::copy(source.begin() + static_cast<std::ptrdiff_t>(keyStart), source.end(), silence);
            keyPointers[c] = silence;
        }
        if (!session.process({mainPointers.data(), channels}, {keyPointers.data(), keyChannels},
                             {outPointers.data(), channels}, static_cast<int>(count)))
            throw RenderError(kExitPlugin, "the plug-in refused the block at sample " + std::to_string(position));
        // Output sample t + latency answers input sample t.
        const std::size_t skip = position < latency ? std::min(count, latency - position) : 0;
        for (std::size_t c = 0; c < channels; ++c)
            out.channels[c].insert(out.channels[c].end(), rendered[c].begin() + static_cast<std::ptrdiff_t>(skip),
                                   rendered[c].begin() + static_cast<std::ptrdiff_t>(count));
        position += count;
        mainStart += count;
        // The key may run out before the main input; stopping at its end keeps the count of
        // waiting samples from wrapping.
        keyStart = std::min(keyStart + count, keyPending.empty() ? 0 : keyPending[0].size());
    }
    // Only after the loop, because erasing shifts the samples the block pointers refer to.
    compact(mainPending, mainStart);
    compact(keyPending, keyStart);
}

Audio renderAligned(PluginSession& session, const Audio& main, const Audio* sidechain, int block)
{
    // A mono key under stereo main audio gets two key channels, and the session's layout has to
    // match.
    const int keyChannels =
        sidechain != nullptr ? static_cast<int>(std::max(sidechain->channels.size(), main.channels.size())) : 0;
    AlignedRenderer renderer(session, static_cast<int>(main.channels.size()), keyChannels, block);
    Audio out;
    out.sampleRate = main.sampleRate;
    out.format = main.format;
    if (sidechain != nullptr)
        renderer.addKey(*sidechain);
    renderer.addMain(main, out);
    renderer.finish(out);
    return out;
}

StreamResampler::StreamResampler(int channelCount, double ratio)
    : channels(static_cast<std::size_t>(channelCount)), conversion(ratio)
{
    int error = 0;
    state = src_new(SRC_SINC_BEST_QUALITY, channelCount, &error);
    if (state == nullptr)
        throw RenderError(kExitFailure, std::string("resampling failed: ") + src_strerror(error));
}

StreamResampler::~StreamResampler() { src_delete(static_cast<SRC_STATE*>(state)); }

void StreamResampler::convert(const float* input, std::size_t frames, bool last, Audio& out, std::size_t limit)
{
    out.channels.resize(channels);
    // Room for the expected output plus 256 frames; whatever does not fit comes out in another
    // pass.
    interleavedOut.resize((static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * conversion)) + 256) *
                          channels);
    const std::size_t outFrames = interleavedOut.size() / channels;
    for (;;) {
        SRC_DATA data{};
        data.data_in = input;
        data.input_frames = static_cast<long>(frames);
        data.data_out = interleavedOut.data();
        data.output_frames = static_cast<long>(outFrames);
        data.src_ratio = conversion;
        data.end_of_input = last ? 1 : 0;
        const int error = src_process(static_cast<SRC_STATE*>(state), &data);
        if (error != 0)
            throw RenderError(kExitFailure, std::string("resampling failed: ") + src_strerror(error));
        const auto generated = static_cast<std::size_t>(data.output_frames_gen);
        // The limit counts the converter's whole output, not this call's. With a limit of 96000
        // and 95900 produced, a pass of 256 keeps 100; later passes keep none but still drain the
        // converter.
        const std::size_t kept = std::min(generated, limit - std::min(limit, produced));
        for (std::size_t t = 0; t < kept; ++t)
            for (std::size_t c = 0; c < channels; ++c)
                out.channels[c].push_back(interleavedOut[t * channels + c]);
        produced += kept;
        const auto used = static_cast<std::size_t>(data.input_frames_used);
        input += used * channels;
        frames -= used;
        // Done once the input is used up and, at the end, once the converter is drained.
        if (frames == 0 && (!last || generated == 0))
            return;
        // A pass that neither takes nor yields samples would repeat forever.
        if (used == 0 && generated == 0)
            return;
    }
}

void StreamResampler::add(const Audio& chunk, Audio& out)
{
    const std::size_t frames = chunk.frames();
    interleavedIn.resize(frames * channels);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t t = 0; t < frames; ++t)
            interleavedIn[t * channels + c] = chunk.channels[c][t];
    // No limit yet, since the total is known only at finish.
    convert(interleavedIn.data(), frames, false, out, static_cast<std::size_t>(-1));
}

void StreamResampler::finish(std::size_t totalFrames, Audio& out)
{
    static const float nothing[2] = {};
    convert(nothing, 0, true, out, totalFrames);
    out.channels.resize(channels);
    // If the drained converter stops short, say at 95998 of 96000 frames, silence fills the last
    // two.
    if (produced < totalFrames) {
        for (auto& channel : out.channels)
            channel.resize(channel.size() + (totalFrames - produced), 0.0f);
        produced = totalFrames;
    }
}

} // namespace orq::render
