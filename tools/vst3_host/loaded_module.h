// A VST 3 module loaded the way a DAW loads it: the binary inside the bundle is opened (dlopen on
// Linux, LoadLibraryW on Windows), the platform entry is called (ModuleEntry / InitDll), and the
// factory comes from GetPluginFactory. close() or the destructor calls the platform exit
// (ModuleExit / ExitDll) and unloads the binary: release every object of the module first.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <filesystem>
#include <string>

namespace orq::host {

class LoadedModule {
public:
    explicit LoadedModule(const std::filesystem::path& bundle);
    ~LoadedModule();

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Loaded, the entry points found, and the first entry call returned true.
    bool ok() const { return entered; }
    const std::string& error() const { return failure; }

    // One GetPluginFactory call; the pointer adopts the reference the module hands out.
    Steinberg::IPtr<Steinberg::IPluginFactory> factory() const;

    // One more call of the platform entry or exit, for tests of their nesting.
    bool enter() const;
    bool leave() const;

    // Calls the platform exit once for the first entry and unloads; returns that exit's result.
    bool close();

    // Address of an exported symbol of the loaded binary, or null.
    void* symbol(const char* name) const;

private:
    void* library = nullptr;
    GetFactoryProc getFactory = nullptr;
    void* entryFunction = nullptr;
    void* exitFunction = nullptr;
    bool entered = false;
    std::string failure;
};

// The binary inside a bundle folder, for this platform: Contents/x86_64-win/<name>.vst3 or
// Contents/x86_64-linux/<name>.so, where <name> is the bundle folder's name without ".vst3".
std::filesystem::path bundleBinary(const std::filesystem::path& bundle);

// Folder of the running executable, so programs find build outputs relative to themselves.
std::filesystem::path executableDirectory();

} // namespace orq::host
