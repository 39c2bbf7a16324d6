// Offline rendering through a started plug-in session: the input in blocks, the plug-in's latency
// dropped at the start and its tail flushed with silence, so the output lines up with the input
// sample for sample and has its length.
#pragma once

#include <cstddef>
#include <functional>

#include "audio_file.h"
#include "plugin_session.h"

namespace orq::render {

// Called with the fraction done (0…1) after every block.
using ProgressCallback = std::function<void(double)>;

// sidechain may be null; its channels are the session's sidechain channels and it is at least as
// long as main. Throws RenderError when the plug-in refuses a block.
Audio renderAligned(PluginSession& session, const Audio& main, const Audio* sidechain, int block,
                    const ProgressCallback& progress);

// Converts audio to another rate through libsamplerate (best sinc quality).
Audio resampled(const Audio& audio, double rate);

} // namespace orq::render
