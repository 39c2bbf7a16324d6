/*
 * Creates the SDK's HostApplication for the tests; owned takes over its first reference without
 * adding another.
 */
#include "host/host_application.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace orq::test {

Steinberg::IPtr<Steinberg::Vst::IHostApplication> makeHostApplication()
{
    return Steinberg::owned(
        static_cast<Steinberg::Vst::IHostApplication*>(new Steinberg::Vst::HostApplication()));
}

} // namespace orq::test
