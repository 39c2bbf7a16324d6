/*
 * Supplies the default behaviour of an audio processor on top of Component: bus lists,
 * arrangements and processing set-up. The add methods append buses to one of four lists, and the
 * getters and arrangement calls find them again through a lookup that checks range and type. The
 * defaults accept 32-bit samples only and report no latency and no tail. A derived class overrides
 * what differs.
 */
#include "public.sdk/source/vst/vstaudioeffect.h"

#include <cstddef>

namespace Steinberg {
namespace Vst {
namespace {

// Returns null both for an index out of range and for a bus of another class, since FCast checks
// the type at run time.
template <typename BusClass>
BusClass* busAt(BusList& list, int32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return nullptr;
    return FCast<BusClass>(list[static_cast<std::size_t>(index)].get());
}

// The arguments go to the bus constructor in its own order, with type and flags ahead of the
// arrangement or channel count, unlike in the add methods. The returned pointer is borrowed and
// stays valid while a reference, such as the list's, is held.
template <typename BusClass, typename... Args>
BusClass* appendBus(BusList& list, Args... args)
{
    auto* bus = new BusClass(args...);
    list.push_back(IPtr<Bus>(bus, false)); // the list takes the creation reference
    return bus;
}

// Applies the given arrangements to the first buses of the list; the caller checked the count.
void applyArrangements(BusList& list, const SpeakerArrangement* arrangements, int32 count)
{
    for (int32 i = 0; i < count; ++i) {
        if (auto* bus = busAt<AudioBus>(list, i))
            bus->setArrangement(arrangements[i]);
    }
}

} // namespace

AudioEffect::AudioEffect()
{
    // Gives processSetup usable values until the host calls setupProcessing.
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                     int32 flags)
{
    return appendBus<AudioBus>(audioInputs, name, busType, flags, arr);
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                      int32 flags)
{
    return appendBus<AudioBus>(audioOutputs, name, busType, flags, arr);
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    return appendBus<EventBus>(eventInputs, name, busType, flags, channels);
}

EventBus* AudioEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    return appendBus<EventBus>(eventOutputs, name, busType, flags, channels);
}

AudioBus* AudioEffect::getAudioInput(int32 index)
{
    return busAt<AudioBus>(audioInputs, index);
}

AudioBus* AudioEffect::getAudioOutput(int32 index)
{
    return busAt<AudioBus>(audioOutputs, index);
}

EventBus* AudioEffect::getEventInput(int32 index)
{
    return busAt<EventBus>(eventInputs, index);
}

EventBus* AudioEffect::getEventOutput(int32 index)
{
    return busAt<EventBus>(eventOutputs, index);
}

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    // A null array is accepted as long as its count is zero.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) ||
        (numOuts > 0 && outputs == nullptr))
        return kInvalidArgument;
    // Both counts are checked before anything is applied, so a refused request changes no bus.
    // Fewer arrangements than buses are allowed: with two inputs and numIns 1, the second input
    // keeps its arrangement. The arrangement values are not examined.
    if (static_cast<std::size_t>(numIns) > audioInputs.size() ||
        static_cast<std::size_t>(numOuts) > audioOutputs.size())
        return kResultFalse;
    applyArrangements(audioInputs, inputs, numIns);
    applyArrangements(audioOutputs, outputs, numOuts);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index,
                                                  SpeakerArrangement& arr)
{
    // An unknown list and a missing bus give the same answer, and arr is then left untouched.
    BusList* list = getBusList(kAudio, dir);
    if (list == nullptr)
        return kInvalidArgument;
    const AudioBus* bus = busAt<AudioBus>(*list, index);
    if (bus == nullptr)
        return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API AudioEffect::getLatencySamples()
{
    return 0;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& newSetup)
{
    // This call is virtual, so a derived class that accepts 64-bit samples there needs no change
    // here. A refused set-up leaves the previous one in place.
    if (canProcessSampleSize(newSetup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = newSetup;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool /*state*/)
{
    return kNotImplemented;
}

uint32 PLUGIN_API AudioEffect::getTailSamples()
{
    return kNoTail;
}

uint32 PLUGIN_API AudioEffect::getProcessContextRequirements()
{
    return 0;
}

tresult PLUGIN_API AudioEffect::queryInterface(const TUID queriedIid, void** obj)
{
    // Each interface is a separate base with its own address inside the object, so the pointer
    // must be cast to the requested one before it is stored as void.
    if (FUnknownPrivate::iidEqual(queriedIid, IAudioProcessor::iid)) {
        addRef();
        *obj = static_cast<IAudioProcessor*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(queriedIid, IProcessContextRequirements::iid)) {
        addRef();
        *obj = static_cast<IProcessContextRequirements*>(this);
        return kResultOk;
    }
    // Any other interface, FUnknown included, is left to the base class.
    return Component::queryInterface(queriedIid, obj);
}

} // namespace Vst
} // namespace Steinberg
