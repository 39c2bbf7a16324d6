// Offline rendering through a started plug-in session, a chunk at a time: the plug-in's latency is
// dropped at the start and its tail flushed with silence, so the output lines up with the input
// sample for sample and has its length. Blocks are cut from the stream as a whole, so how the
// input is chunked never changes the result.
#pragma once

#include <cstddef>
#include <vector>

#include "audio_file.h"
#include "plugin_session.h"

namespace orq::render {

class AlignedRenderer {
public:
    // keyChannels is the session's sidechain channel count (0 for none); a mono key feeds both.
    AlignedRenderer(PluginSession& session, int mainChannels, int keyChannels, int block);

    // More key signal; it may run ahead of the main signal, and is silent where it has ended.
    void addKey(const Audio& key);
    // More main signal; appends the output that is now complete to out. Throws RenderError when
    // the plug-in refuses a block.
    void addMain(const Audio& main, Audio& out);
    // Flushes the plug-in's latency with silence and appends the rest of the output.
    void finish(Audio& out);

private:
    void processBlocks(Audio& out, bool final);

    PluginSession& session;
    std::size_t channels, keyChannels, blockSize, latency;
    std::size_t position = 0; // samples given to the plug-in so far, tail included
    std::size_t mainStart = 0, keyStart = 0;
    std::vector<std::vector<float>> mainPending, keyPending, rendered, keySilence;
};

// Renders a whole signal (the benchmark's way in).
Audio renderAligned(PluginSession& session, const Audio& main, const Audio* sidechain, int block);

// Sample-rate conversion through libsamplerate (best sinc quality), a chunk at a time.
class StreamResampler {
public:
    StreamResampler(int channels, double ratio);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // Appends what the converter gives for chunk to out.
    void add(const Audio& chunk, Audio& out);
    // Flushes the converter and makes the whole output exactly totalFrames long (cut or padded
    // with silence), appending to out.
    void finish(std::size_t totalFrames, Audio& out);
    double ratio() const { return conversion; }

private:
    void convert(const float* input, std::size_t frames, bool last, Audio& out, std::size_t limit);

    void* state = nullptr; // SRC_STATE
    std::size_t channels;
    double conversion;
    std::size_t produced = 0;
    std::vector<float> interleavedIn, interleavedOut;
};

// Appends frames [from, from + count) of chunk to out, channel by channel.
void append(Audio& out, const Audio& chunk, std::size_t from, std::size_t count);

} // namespace orq::render
