// The probe's edit controller: nothing beyond the SDK's EditController.
#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"

namespace orq::probe {

class ProbeController : public Steinberg::Vst::EditController {
public:
    static Steinberg::FUnknown* createInstance(void* context);
};

} // namespace orq::probe
