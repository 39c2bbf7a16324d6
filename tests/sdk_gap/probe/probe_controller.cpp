#include "probe/probe_controller.h"


namespace orq::probe {

Steinberg::FUnknown* ProbeController::createInstance(void* /*context*/)
{
    try {
        return static_cast<Steinberg::Vst::IEditController*>(new ProbeController());
    } catch (...) { // construction failed: the host sees the creation fail
        return nullptr;
    }
}

} // namespace orq::probe
