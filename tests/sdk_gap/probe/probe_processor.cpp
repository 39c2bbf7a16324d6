/*
 * Builds the processor, declares its buses and passes audio through, with state held only in the
 * SDK base class. A host reaches it through createInstance, then calls initialize before process,
 * which works on the first input and output bus and leaves the sidechain unread.
 */
#include "probe/probe_processor.h"

#include "probe/probe_ids.h"

#include <algorithm>

namespace orq::probe {

using namespace Steinberg;
using namespace Steinberg::Vst;

ProbeProcessor::ProbeProcessor()
{
    setControllerClass(kControllerUID);
}

FUnknown* ProbeProcessor::createInstance(void* /*context*/)
{
    try {
        // AudioEffect reaches FUnknown through more than one base, so the cast names one interface
        // to make the conversion unambiguous.
        return static_cast<IAudioProcessor*>(new ProbeProcessor());
    } catch (...) { // construction failed: the host sees the creation fail
        return nullptr;
    }
}

tresult PLUGIN_API ProbeProcessor::initialize(FUnknown* context)
{
    const tresult result = AudioEffect::initialize(context);
    if (result != kResultOk)
        return result;
    addAudioInput(STR16("Main Input"), SpeakerArr::kStereo);
    // The flags value 0 leaves out kDefaultActive, so the sidechain starts inactive.
    addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    addAudioOutput(STR16("Main Output"), SpeakerArr::kStereo);
    return kResultOk;
}

tresult PLUGIN_API ProbeProcessor::process(ProcessData& data)
{
    if (data.numSamples <= 0 || data.numOutputs == 0 || data.outputs == nullptr)
        return kResultOk;
    AudioBusBuffers& output = data.outputs[0];
    const AudioBusBuffers* input = data.numInputs > 0 ? data.inputs : nullptr;
    for (int32 channel = 0; channel < output.numChannels; ++channel) {
        float* target = output.channelBuffers32[channel];
        // Output channels the input lacks are zeroed, so a mono input fills channel 0 and silences
        // channel 1.
        if (input != nullptr && channel < input->numChannels)
            std::copy_n(input->channelBuffers32[channel], data.numSamples, target);
        else
            std::fill_n(target, data.numSamples, 0.0f);
    }
    return kResultOk;
}

} // namespace orq::probe
