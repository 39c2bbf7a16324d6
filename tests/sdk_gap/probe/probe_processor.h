// The probe's processor: the bus layout of the plug-in and a process() that copies the main input
// to the output, enough to show the host's calls arrive through the module boundary.
#pragma once

#include "public.sdk/source/vst/vstaudioeffect.h"

namespace orq::probe {

class ProbeProcessor : public Steinberg::Vst::AudioEffect {
public:
    ProbeProcessor();

    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
};

} // namespace orq::probe
