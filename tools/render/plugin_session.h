// The plug-in hosted as a DAW hosts it, through nothing but the module's factory and the SDK's
// host-side interfaces: the processor and its controller created from their class records,
// connected through host-side proxies, parameters listed and parsed by the controller, states
// passed to both, buses arranged, set up for offline processing, activated and run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orq::render {

struct ParameterInfo {
    unsigned id = 0;
    std::string title;
    std::string units;
    int stepCount = 0;
    double defaultNormalized = 0.0;
    bool automatable = false;
    bool readOnly = false;
    bool hostBypass = false;
    std::string minimumText, maximumText, defaultText;
    std::vector<std::string> choices; // one text per step, for parameters with steps
};

struct ProcessLayout {
    double sampleRate = 48000.0;
    int mainChannels = 2;     // 1 or 2
    int sidechainChannels = 0; // 0 (no sidechain), 1 or 2
    int maxBlock = 512;
};

class PluginSession {
public:
    // Loads the bundle and creates, initializes and connects both components; throws RenderError.
    explicit PluginSession(const std::filesystem::path& bundle);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    std::string name() const;
    std::string version() const;    // as its factory states it; empty when it does not
    std::string sdkVersion() const; // the VST 3 SDK it was built with
    const std::vector<ParameterInfo>& parameters() const;
    const ParameterInfo* findParameter(const std::string& title) const; // case-insensitive

    // The controller's reading of a host text, and its text for a normalized value.
    std::optional<double> parseValue(const ParameterInfo& parameter, const std::string& text) const;
    std::string formatValue(const ParameterInfo& parameter, double normalized) const;
    double currentValue(const ParameterInfo& parameter) const;

    // A host edit: the controller's value now, the processor's at the start of processing.
    void setParameter(const ParameterInfo& parameter, double normalized);

    // The component state, given to processor and controller alike; false if either refuses.
    bool loadState(std::span<const std::byte> blob);
    std::vector<std::byte> saveState();

    // A preset in the VST 3 preset format (.vstpreset), as hosts save them: the component state for
    // processor and controller, and the controller's own state when there is one. Loading throws
    // RenderError (kExitInput) naming `what` for a file that is not such a preset, is damaged,
    // belongs to another plug-in (its class ID) or holds a state the plug-in refuses.
    void loadPreset(std::span<const std::byte> file, const std::string& what);
    std::vector<std::byte> savePreset(); // empty when the plug-in gives no state

    // Whether the processor accepts this rate for offline processing (asked through
    // setupProcessing, as hosts probe a plug-in's rates).
    bool acceptsSampleRate(double sampleRate);

    // Arranges the buses, sets up offline processing, activates, switches processing on and hands
    // over the pending edits; throws RenderError when the plug-in refuses a step.
    void start(const ProcessLayout& layout);
    int latencySamples() const;
    // One block; main and out hold layout.mainChannels pointers, sidechain holds
    // layout.sidechainChannels pointers (or is empty).
    bool process(std::span<float* const> main, std::span<float* const> sidechain,
                 std::span<float* const> out, int samples);
    void stop();

private:
    struct Components;
    std::unique_ptr<Components> components;
};

} // namespace orq::render
