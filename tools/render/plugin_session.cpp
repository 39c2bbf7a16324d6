/*
 * Loads a VST 3 module and acts as its host: it creates the first audio effect and its edit
 * controller, connects them, reads the parameters, moves states and presets in and out, and
 * processes audio offline. All methods share one Components object, whose flags record how far
 * setup has come. A parameter edit reaches the controller at once but waits in pendingChanges
 * until start hands it to the processor. Callers therefore set parameters or load a state first,
 * then call start, process block by block, and stop; the destructor also stops. Setup and presets
 * report failure by RenderError, while state loading and block processing return a bool.
 */
#include "plugin_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "render_error.h"
#include "public.sdk/source/vst/hosting/connectionproxy.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "vst3_host/host_application.h"
#include "vst3_host/loaded_module.h"

namespace orq::render {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Parameter texts are ASCII; anything else is shown as '?'.
std::string narrow(const char16* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

std::u16string widen(const std::string& text)
{
    std::u16string out;
    // Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (char c : text)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Any count other than 1 is taken as stereo, so callers must pass 1 or 2.
SpeakerArrangement arrangement(int channels)
{
    return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
}

} // namespace

// Owns everything obtained from the plug-in. Members are destroyed in reverse order of
// declaration, so a new member that refers to the module's objects belongs after module.
struct PluginSession::Components {
    explicit Components(const std::filesystem::path& bundle) : module(bundle) {}

    // Declared first, destroyed last: every object of the module goes before it is unloaded.
    host::LoadedModule module;
    IPtr<IPluginFactory> factory;
    IPtr<IHostApplication> hostContext = host::makeHostApplication();
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IConnectionPoint> componentPoint, controllerPoint;
    // One proxy for each direction: toController passes on what the component sends, toComponent
    // what the controller sends.
    IPtr<Vst::ConnectionProxy> toController, toComponent;
    std::string name, version, sdkVersion;
    FUID processorClass;
    std::vector<ParameterInfo> parameters;
    // Edits the controller already has but the processor does not; start delivers and clears them.
    Vst::ParameterChanges pendingChanges;
    // Each flag is set only after its step succeeded, so that teardown undoes just the steps that
    // took place.
    bool componentInitialized = false, controllerInitialized = false;
    bool connected = false, active = false, processing = false;
};

// Every step needs the one before it: module, factory, effect class, component, controller,
// connection, initial state and finally the parameter list. The first required step that fails
// throws with kExitPlugin.
PluginSession::PluginSession(const std::filesystem::path& bundle)
    : components(std::make_unique<Components>(bundle))
{
    Components& c = *components;
    if (!c.module.ok())
        throw RenderError(kExitPlugin, "cannot load the plug-in " + bundle.string() + ": " + c.module.error());
    c.factory = c.module.factory();
    if (!c.factory)
        throw RenderError(kExitPlugin, "the plug-in " + bundle.string() + " returned no factory");

    // The first audio effect class, as a host offers it to the user.
    TUID processorId{};
    bool found = false;
    for (int32 index = 0; index < c.factory->countClasses() && !found; ++index) {
        PClassInfo info;
        if (c.factory->getClassInfo(index, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            std::memcpy(processorId, info.cid, sizeof processorId);
            c.processorClass = FUID::fromTUID(info.cid);
            c.name = info.name;
            found = true;
            // Version texts exist only in the newer factory interface; with an older factory both
            // strings stay empty and loading goes on.
            FUnknownPtr<IPluginFactory2> factory2(c.factory);
            PClassInfo2 info2;
            if (factory2 && factory2->getClassInfo2(index, &info2) == kResultOk) {
                c.version = info2.version;
                c.sdkVersion = info2.sdkVersion;
            }
        }
    }
    if (!found)
        throw RenderError(kExitPlugin, "the plug-in's factory offers no audio effect class");
    c.component = host::createInstance<IComponent>(*c.factory, processorId);
    if (!c.component)
        throw RenderError(kExitPlugin, "the factory cannot create the audio effect \"" + c.name + "\"");
    if (c.component->initialize(c.hostContext) != kResultOk)
        throw RenderError(kExitPlugin, "the audio effect \"" + c.name + "\" refused to initialize");
    c.componentInitialized = true;
    c.processor = host::queryInterface<IAudioProcessor>(c.component);
    if (!c.processor)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" is not an audio processor");

    // The controller is created as a separate class whose ID the component supplies, so the
    // component must exist first.
    TUID controllerId{};
    if (c.component->getControllerClassId(controllerId) != kResultOk)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" names no edit controller class");
    c.controller = host::createInstance<IEditController>(*c.factory, controllerId);
    if (!c.controller)
        throw RenderError(kExitPlugin, "the factory cannot create the edit controller of \"" + c.name + "\"");
    if (c.controller->initialize(c.hostContext) != kResultOk)
        throw RenderError(kExitPlugin, "the edit controller of \"" + c.name + "\" refused to initialize");
    c.controllerInitialized = true;

    c.componentPoint = host::queryInterface<IConnectionPoint>(c.component);
    c.controllerPoint = host::queryInterface<IConnectionPoint>(c.controller);
    // Connection points are optional: if either side lacks one, the session works without a
    // connection. If both have one, a refusal is an error.
    if (c.componentPoint && c.controllerPoint) {
        c.toController = owned(new Vst::ConnectionProxy(c.componentPoint));
        c.toComponent = owned(new Vst::ConnectionProxy(c.controllerPoint));
        if (c.toController->connect(c.controllerPoint) != kResultOk ||
            c.toComponent->connect(c.componentPoint) != kResultOk)
            throw RenderError(kExitPlugin, "processor and controller of \"" + c.name + "\" refused to connect");
        c.connected = true;
    }

    // The controller starts from the processor's state, as after loading a project.
    const std::vector<std::byte> initial = saveState();
    if (!initial.empty()) {
        // The stream works directly on the bytes of initial, which must outlive it. The cast is
        // needed because MemoryStream takes a non-const pointer.
        MemoryStream stream(const_cast<std::byte*>(initial.data()), static_cast<TSize>(initial.size()));
        c.controller->setComponentState(&stream);
    }

    const int32 count = c.controller->getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        Vst::ParameterInfo info{};
        // A parameter that cannot be read is skipped, so positions in the list need not match the
        // controller's indices; later calls use the ID.
        if (c.controller->getParameterInfo(index, info) != kResultOk)
            continue;
        // Vst::ParameterInfo is the SDK's record; this is the program's own, with narrow text and
        // the flags split into booleans.
        render::ParameterInfo p;
        p.id = info.id;
        p.title = narrow(info.title);
        p.units = narrow(info.units);
        p.stepCount = info.stepCount;
        p.defaultNormalized = info.defaultNormalizedValue;
        p.automatable = (info.flags & Vst::ParameterInfo::kCanAutomate) != 0;
        p.readOnly = (info.flags & Vst::ParameterInfo::kIsReadOnly) != 0;
        p.hostBypass = (info.flags & Vst::ParameterInfo::kIsBypass) != 0;
        c.parameters.push_back(std::move(p));
    }
    for (render::ParameterInfo& p : c.parameters) {
        // The controller writes all value texts itself, so they appear exactly as the plug-in
        // formats them. Normalized values run from 0 to 1, which makes these two the ends of the
        // range.
        p.minimumText = formatValue(p, 0.0);
        p.maximumText = formatValue(p, 1.0);
        p.defaultText = formatValue(p, p.defaultNormalized);
        // Two steps give three choices, at 0, 0.5 and 1. The test for stepCount > 0 leaves a
        // continuous parameter without choices and prevents a division by zero.
        for (int step = 0; step <= p.stepCount && p.stepCount > 0; ++step)
            p.choices.push_back(formatValue(p, static_cast<double>(step) / p.stepCount));
    }
}

// Undoes the constructor in reverse: audio stops first, then the two sides are disconnected so
// that no message reaches one already terminated, and then the controller and the component are
// terminated.
PluginSession::~PluginSession()
{
    Components& c = *components;
    stop();
    if (c.connected) {
        c.toController->disconnect();
        c.toComponent->disconnect();
    }
    if (c.controllerInitialized)
        c.controller->terminate();
    if (c.componentInitialized)
        c.component->terminate();
    // The references are dropped only after terminate, with the factory last among these. What
    // remains goes with Components, which unloads the module at the very end.
    c.componentPoint = nullptr;
    c.controllerPoint = nullptr;
    c.processor = nullptr;
    c.controller = nullptr;
    c.component = nullptr;
    c.factory = nullptr;
}

std::string PluginSession::name() const { return components->name; }
std::string PluginSession::version() const { return components->version; }
std::string PluginSession::sdkVersion() const { return components->sdkVersion; }

const std::vector<ParameterInfo>& PluginSession::parameters() const { return components->parameters; }

// Compares whole titles without regard to case; with duplicate titles the first wins. The pointer
// stays valid for the life of the session, because the list does not change after construction.
const ParameterInfo* PluginSession::findParameter(const std::string& title) const
{
    const std::string wanted = lower(title);
    for (const ParameterInfo& p : components->parameters) {
        if (lower(p.title) == wanted)
            return &p;
    }
    return nullptr;
}

std::optional<double> PluginSession::parseValue(const ParameterInfo& parameter, const std::string& text) const
{
    // A local, writable copy, since the interface takes a non-const pointer; data() is
    // zero-terminated as the controller expects.
    std::u16string wide = widen(text);
    ParamValue value = 0.0;
    // An empty result means that the controller refused the text, which callers must tell apart
    // from a valid 0.0.
    if (components->controller->getParamValueByString(
            parameter.id, reinterpret_cast<TChar*>(wide.data()), value) != kResultOk)
        return std::nullopt;
    return value;
}

std::string PluginSession::formatValue(const ParameterInfo& parameter, double normalized) const
{
    String128 text{};
    // A refusal gives an empty text rather than an error, so a listing shows empty quotes for it.
    if (components->controller->getParamStringByValue(parameter.id, normalized, text) != kResultOk)
        return {};
    return narrow(text);
}

// Asks the controller, so it already reflects edits that are still waiting for the processor.
double PluginSession::currentValue(const ParameterInfo& parameter) const
{
    return components->controller->getParamNormalized(parameter.id);
}

void PluginSession::setParameter(const ParameterInfo& parameter, double normalized)
{
    // The controller is told directly and the processor through the queue, because the two hold
    // their values separately.
    components->controller->setParamNormalized(parameter.id, normalized);
    int32 index = 0;
    // A second edit of the same parameter reuses its queue, and the new value replaces the one at
    // sample offset 0, so the last edit counts.
    if (IParamValueQueue* queue = components->pendingChanges.addParameterData(parameter.id, index))
        queue->addPoint(0, normalized, index);
}

// Edits already waiting in pendingChanges are not dropped; start applies them on top of the loaded
// state.
bool PluginSession::loadState(std::span<const std::byte> blob)
{
    Components& c = *components;
    MemoryStream forProcessor(const_cast<std::byte*>(blob.data()), static_cast<TSize>(blob.size()));
    if (c.component->setState(&forProcessor) != kResultOk)
        return false;
    // The processor has moved the first stream's read position, so the controller gets a fresh one
    // over the same bytes. If it refuses, the result is false although the processor has already
    // taken the state.
    MemoryStream forController(const_cast<std::byte*>(blob.data()), static_cast<TSize>(blob.size()));
    return c.controller->setComponentState(&forController) == kResultOk;
}

// An empty result stands for both a refusal and a state without bytes. Edits that start has not
// yet delivered are missing from it, as the component has not seen them.
std::vector<std::byte> PluginSession::saveState()
{
    MemoryStream stream;
    if (components->component->getState(&stream) != kResultOk)
        return {};
    const auto size = static_cast<std::size_t>(stream.getSize());
    std::vector<std::byte> blob(size);
    if (size > 0)
        std::memcpy(blob.data(), stream.getData(), size);
    return blob;
}

namespace {

std::string classText(const FUID& id)
{
    // A class ID is written as 32 hexadecimal digits, so the buffer has ample room for them and
    // the terminator.
    char text[64] = {};
    id.toString(text);
    return text;
}

} // namespace

// Checks the file in full before the plug-in sees any of it: header and chunk list, class, chunk
// bounds, then the presence of a state. Once restoring has begun, an error can leave the new state
// only partly applied.
void PluginSession::loadPreset(std::span<const std::byte> file, const std::string& what)
{
    Components& c = *components;
    // Builds the error but leaves the throw to the caller, so that each check visibly ends there.
    const auto damaged = [&](const std::string& reason) {
        return RenderError(kExitInput, what + " is not a VST 3 preset or is damaged (" + reason + ")");
    };
    MemoryStream stream(const_cast<std::byte*>(file.data()), static_cast<TSize>(file.size()));
    PresetFile preset(&stream);
    if (!preset.readChunkList())
        throw damaged("no valid header and chunk list");
    if (preset.getClassID() != c.processorClass)
        throw RenderError(kExitInput, what + " was saved by another plug-in (class ID " +
                                          classText(preset.getClassID()) + "), not by " + c.name + " (" +
                                          classText(c.processorClass) + ")");
    for (int32 i = 0; i < preset.getEntryCount(); ++i) {
        const PresetFile::Entry& entry = preset.at(i);
        // Each chunk must lie inside the file: in one of 100 bytes, a chunk at offset 90 with size
        // 20 is refused.
        if (entry.offset < 0 || entry.size < 0 || entry.offset + entry.size > static_cast<TSize>(file.size()))
            throw damaged("a chunk reaches past the end of the file");
    }
    if (!preset.contains(kComponentState))
        throw damaged("it holds no plug-in state");
    if (!preset.restoreComponentState(c.component))
        throw RenderError(kExitInput, "the plug-in refused the state in " + what);
    // The controller takes the same component state as the processor, and only afterwards its own.
    if (!preset.restoreComponentState(c.controller))
        throw RenderError(kExitInput, "the edit controller refused the state in " + what);
    // The controller's chunk is optional; a preset without one is complete.
    if (preset.contains(kControllerState) && !preset.restoreControllerState(c.controller))
        throw RenderError(kExitInput, "the edit controller refused its own state in " + what);
}

// Stores the states under the processor's class ID, which is what loadPreset compares. A failure
// gives an empty vector.
std::vector<std::byte> PluginSession::savePreset()
{
    Components& c = *components;
    MemoryStream stream;
    if (!PresetFile::savePreset(&stream, c.processorClass, c.component, c.controller))
        return {};
    const auto size = static_cast<std::size_t>(stream.getSize());
    std::vector<std::byte> file(size);
    if (size > 0)
        std::memcpy(file.data(), stream.getData(), size);
    return file;
}

bool PluginSession::acceptsSampleRate(double sampleRate)
{
    // A trial with an arbitrary block size. The setup stays in the processor until start replaces
    // it, so this belongs before start, not between blocks.
    ProcessSetup setup{kOffline, kSample32, 512, sampleRate};
    return components->processor->setupProcessing(setup) == kResultOk;
}

// The order matters: bus layout and processing setup may change only while the component is
// inactive, so both come before setActive, and setProcessing follows it.
void PluginSession::start(const ProcessLayout& layout)
{
    Components& c = *components;
    const bool sidechain = layout.sidechainChannels > 0;
    // A sidechain needs a second input bus; without one a single input is enough.
    if (c.component->getBusCount(kAudio, kInput) < (sidechain ? 2 : 1) ||
        c.component->getBusCount(kAudio, kOutput) < 1)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" has no " +
                                           (sidechain ? "sidechain input" : "main input and output"));
    c.component->activateBus(kAudio, kInput, 0, true);
    c.component->activateBus(kAudio, kOutput, 0, true);
    // The second input is switched off explicitly when unused, as an earlier start may have left
    // it on.
    if (c.component->getBusCount(kAudio, kInput) > 1)
        c.component->activateBus(kAudio, kInput, 1, sidechain);

    // Without a sidechain its (inactive) bus follows the main bus.
    SpeakerArrangement inputs[] = {arrangement(layout.mainChannels),
                                   arrangement(sidechain ? layout.sidechainChannels : layout.mainChannels)};
    SpeakerArrangement outputs[] = {arrangement(layout.mainChannels)};
    // The arrangement must name as many buses as the plug-in has, so an existing sidechain bus is
    // counted even when it is inactive.
    const int32 inputCount = c.component->getBusCount(kAudio, kInput) > 1 ? 2 : 1;
    if (c.processor->setBusArrangements(inputs, inputCount, outputs, 1) != kResultOk)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" refused " + std::to_string(layout.mainChannels) +
                                           " main channel(s) with " + std::to_string(layout.sidechainChannels) +
                                           " sidechain channel(s)");
    // process passes only 32-bit channel buffers, so a plug-in without them cannot be used.
    if (c.processor->canProcessSampleSize(kSample32) != kResultOk)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" cannot process 32-bit samples");
    ProcessSetup setup{kOffline, kSample32, layout.maxBlock, layout.sampleRate};
    if (c.processor->setupProcessing(setup) != kResultOk)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" refused offline processing at " +
                                           std::to_string(static_cast<long>(layout.sampleRate)) + " Hz in blocks of " +
                                           std::to_string(layout.maxBlock));
    if (c.component->setActive(true) != kResultOk)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" refused to activate");
    // Set before the next step can throw, so that stop still deactivates the component if
    // processing is refused.
    c.active = true;
    if (c.processor->setProcessing(true) != kResultOk)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" refused to start processing");
    c.processing = true;

    // The edits reach the processor in a call without samples, as hosts flush parameter changes.
    ProcessData data;
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &c.pendingChanges;
    if (c.processor->process(data) != kResultOk)
        throw RenderError(kExitPlugin, "\"" + c.name + "\" refused the parameter values");
    // Cleared only after the processor has accepted the edits, so a later start does not send them
    // again.
    c.pendingChanges.clearQueue();
}

// Latency can depend on the sample rate, so the answer is meaningful once start has set that up.
int PluginSession::latencySamples() const
{
    return static_cast<int>(components->processor->getLatencySamples());
}

// Each span holds one pointer per channel. The channel counts must match the layout given to
// start, and samples must not exceed its maxBlock.
bool PluginSession::process(std::span<float* const> main, std::span<float* const> sidechain,
                            std::span<float* const> out, int samples)
{
    Components& c = *components;
    AudioBusBuffers inputs[2]{};
    inputs[0].numChannels = static_cast<int32>(main.size());
    inputs[0].channelBuffers32 = const_cast<float**>(main.data());
    inputs[1].numChannels = static_cast<int32>(sidechain.size());
    // Without a sidechain the second bus has no channels and a null pointer, which matches its
    // inactive state.
    inputs[1].channelBuffers32 = sidechain.empty() ? nullptr : const_cast<float**>(sidechain.data());
    AudioBusBuffers output{};
    output.numChannels = static_cast<int32>(out.size());
    output.channelBuffers32 = const_cast<float**>(out.data());

    // No parameter changes are attached here, so an edit made after start waits until the next
    // one.
    ProcessData data;
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    // Uses the same count as the arrangement in start, so the processor finds the buses it agreed
    // to.
    data.numInputs = c.component->getBusCount(kAudio, kInput) > 1 ? 2 : 1;
    data.inputs = inputs;
    data.numOutputs = 1;
    data.outputs = &output;
    return c.processor->process(data) == kResultOk;
}

// Reverses the last two steps of start, processing before activation. The flags make a second
// call, or one without start, do nothing, and the session can be started again afterwards.
void PluginSession::stop()
{
    Components& c = *components;
    if (c.processing)
        c.processor->setProcessing(false);
    if (c.active)
        c.component->setActive(false);
    c.processing = false;
    c.active = false;
}

} // namespace orq::render
