// Class factory of a VST 3 module: the host enumerates the registered classes and creates
// instances through it. Same name, include path and member functions as the factory of a complete
// VST 3 SDK, so module code written against either builds unchanged.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

namespace Steinberg {

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CPluginFactory : public IPluginFactory3 {
public:
    using CreateFunction = FUnknown* (*)(void* context);

    // Starts with one reference, owned by whoever created it.
    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();

    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Copies the record; false if the record or the create function is missing or the class ID is
    // already registered.
    bool registerClass(const PClassInfo* info, CreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, CreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, CreateFunction createFunc, void* context = nullptr);

    bool isClassRegistered(const FUID& cid);
    void removeAllClasses();

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID queriedIid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    // IPluginFactory
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override;
    int32 PLUGIN_API countClasses() override;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString interfaceIid, void** obj) override;

    // IPluginFactory2
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override;

    // IPluginFactory3
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult PLUGIN_API setHostContext(FUnknown* context) override;

protected:
    struct ClassEntry {
        PClassInfo2 info8;  // as registered in 8-bit form; all zero for a Unicode registration
        PClassInfoW info16; // the same record in UTF-16, always filled
        CreateFunction createFunc = nullptr;
        void* context = nullptr;
        bool isUnicode = false;
    };

    bool addClass(const ClassEntry& entry);
    const ClassEntry* findClass(const TUID cid) const;
    const ClassEntry* classAt(int32 index) const;

    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    FUnknown* hostContext = nullptr; // one reference held while set
    std::atomic<uint32> refCount{1};
};
#pragma GCC diagnostic pop

} // namespace Steinberg

// The module's single factory: set by GetPluginFactory when it creates the factory, cleared by the
// factory's destructor so that the next GetPluginFactory builds a fresh one.
extern Steinberg::CPluginFactory* gPluginFactory;
