#include "vst3_host/host_application.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "pluginterfaces/base/ustring.h"

#include <atomic>

namespace orq::host {
namespace {

using namespace Steinberg;

// The SDK's HostApplication (messages, attribute lists, the plug-in interface support list) with
// reference counting: the SDK's own is meant to live as long as its host and never deletes itself,
// while components here may outlive the code that made the context.
class CountedHostApplication final : public Vst::HostApplication {
public:
    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        UString(name, 128).assign("ORQ Host");
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const uint32 remaining = --references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

private:
    std::atomic<uint32> references{1};
};

} // namespace

Steinberg::IPtr<Steinberg::Vst::IHostApplication> makeHostApplication()
{
    return Steinberg::owned(static_cast<Steinberg::Vst::IHostApplication*>(new CountedHostApplication()));
}

} // namespace orq::host
