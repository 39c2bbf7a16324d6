#include "vst3_host/host_application.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "pluginterfaces/base/ustring.h"

#include <atomic>

namespace orq::host {
namespace {

using namespace Steinberg;

// The SDK's HostApplication does not count references (it never deletes itself), so this host
// has its own: a counted IHostApplication that hands out the SDK's message and attribute classes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor" // interfaces are released, never deleted
class CountedHostApplication final : public Vst::IHostApplication {
public:
    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        UString(name, 128).assign("ORQ Host");
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(TUID cid, TUID interfaceIid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (FUnknownPrivate::iidEqual(cid, Vst::IMessage::iid) &&
            FUnknownPrivate::iidEqual(interfaceIid, Vst::IMessage::iid)) {
            *obj = static_cast<Vst::IMessage*>(new Vst::HostMessage());
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(cid, Vst::IAttributeList::iid) &&
            FUnknownPrivate::iidEqual(interfaceIid, Vst::IAttributeList::iid)) {
            *obj = static_cast<Vst::IAttributeList*>(new Vst::HostAttributeList());
            return kResultOk;
        }
        return kNoInterface;
    }

    tresult PLUGIN_API queryInterface(const TUID queriedIid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(queriedIid, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(queriedIid, Vst::IHostApplication::iid)) {
            addRef();
            *obj = static_cast<Vst::IHostApplication*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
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
#pragma GCC diagnostic pop

} // namespace

Steinberg::IPtr<Steinberg::Vst::IHostApplication> makeHostApplication()
{
    return Steinberg::owned(static_cast<Steinberg::Vst::IHostApplication*>(new CountedHostApplication()));
}

} // namespace orq::host
