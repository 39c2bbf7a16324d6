// The host context passed to initialize(): an IHostApplication that also creates the IMessage
// and IAttributeList objects that components allocate.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

namespace orq::host {

Steinberg::IPtr<Steinberg::Vst::IHostApplication> makeHostApplication();

// Asks an object for interface T; null if it has none.
template <typename T>
Steinberg::IPtr<T> queryInterface(Steinberg::FUnknown* object)
{
    if (object == nullptr)
        return nullptr;
    return Steinberg::FUnknownPtr<T>(object);
}

// Creates a class through a factory and asks it for interface T; null if either step fails.
template <typename T>
Steinberg::IPtr<T> createInstance(Steinberg::IPluginFactory& factory, const Steinberg::TUID cid)
{
    void* object = nullptr;
    if (factory.createInstance(cid, T::iid, &object) != Steinberg::kResultOk || object == nullptr)
        return nullptr;
    return Steinberg::owned(static_cast<T*>(object));
}

} // namespace orq::host
