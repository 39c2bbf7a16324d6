/*
 * Opens a plug-in binary, calls its platform entry, and undoes both in reverse order. The
 * constructor does not throw on a load failure: it stores a message and leaves the entered flag
 * false, so callers check ok() before using the factory. Small wrappers hide the Windows and POSIX
 * loader calls, so the class methods differ by platform only where the entry call takes the
 * library handle. Two path helpers locate the binary inside a bundle and the running program's
 * folder.
 */
#include "vst3_host/loaded_module.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orq::host {
namespace {

#if defined(_WIN32)
using EntryFunction = bool (*)();
#else
using EntryFunction = bool (*)(void*);
#endif
using ExitFunction = bool (*)();

constexpr const char* kEntryName =
#if defined(_WIN32)
    "InitDll";
#else
    "ModuleEntry";
#endif
constexpr const char* kExitName =
#if defined(_WIN32)
    "ExitDll";
#else
    "ModuleExit";
#endif

void* openLibrary(const std::filesystem::path& binary, std::string& error)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryW(binary.c_str());
    if (module == nullptr)
        error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
#else
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at a later call.
    // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded
    // afterwards.
    void* module = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        error = dlerror();
    return module;
#endif
}

void closeLibrary(void* library)
{
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

void* findSymbol(void* library, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

// Function pointers travel as void*; both platforms guarantee the round trip.
template <typename Function>
Function asFunction(void* address)
{
    return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(address));
}

} // namespace

LoadedModule::LoadedModule(const std::filesystem::path& bundle)
{
    const std::filesystem::path binary = bundleBinary(bundle);
    library = openLibrary(binary, failure);
    if (library == nullptr) {
        failure = "cannot load " + binary.string() + ": " + failure;
        return;
    }
    getFactory = asFunction<GetFactoryProc>(findSymbol(library, "GetPluginFactory"));
    entryFunction = findSymbol(library, kEntryName);
    exitFunction = findSymbol(library, kExitName);
    // The library stays open on this path, but entered is still false, so close() unloads it
    // without calling the exit function.
    if (getFactory == nullptr || entryFunction == nullptr || exitFunction == nullptr) {
        failure = "missing entry point in " + binary.string();
        return;
    }
    entered = enter();
    if (!entered)
        failure = std::string(kEntryName) + " returned false";
}

LoadedModule::~LoadedModule()
{
    close();
}

Steinberg::IPtr<Steinberg::IPluginFactory> LoadedModule::factory() const
{
    if (getFactory == nullptr)
        return nullptr;
    return Steinberg::owned(getFactory());
}

bool LoadedModule::enter() const
{
    if (entryFunction == nullptr)
        return false;
#if defined(_WIN32)
    return asFunction<EntryFunction>(entryFunction)();
#else
    return asFunction<EntryFunction>(entryFunction)(library);
#endif
}

bool LoadedModule::leave() const
{
    if (exitFunction == nullptr)
        return false;
    return asFunction<ExitFunction>(exitFunction)();
}

// The exit function's code lives in the library, so it must run before the unload. Extra enter()
// calls are not counted here; the caller pairs them with leave(). Clearing the fields makes a
// second close(), including the destructor's, do nothing and return false.
bool LoadedModule::close()
{
    bool exited = false;
    if (entered)
        exited = leave();
    entered = false;
    if (library != nullptr)
        closeLibrary(library);
    library = nullptr;
    getFactory = nullptr;
    entryFunction = nullptr;
    exitFunction = nullptr;
    return exited;
}

void* LoadedModule::symbol(const char* name) const
{
    return library == nullptr ? nullptr : findSymbol(library, name);
}

std::filesystem::path bundleBinary(const std::filesystem::path& bundle)
{
    // Only the last extension goes: "Gain.2.vst3" becomes "Gain.2", which gives "Gain.2.so" on
    // Linux.
    const std::filesystem::path name = bundle.filename().replace_extension();
#if defined(_WIN32)
    return bundle / "Contents" / "x86_64-win" / (name.native() + L".vst3");
#else
    return bundle / "Contents" / "x86_64-linux" / (name.native() + ".so");
#endif
}

std::filesystem::path executableDirectory()
{
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A truncated path returns the full buffer size, so only a smaller length is complete.
        // Otherwise the buffer doubles, from 260 to 520 characters, and the call is repeated.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

} // namespace orq::host
