// Entry points of the Linux module. GetPluginFactory comes from the module's own factory code.
#include "sdk_gap/module_lifetime.h"

#include "pluginterfaces/base/fplatform.h"

extern "C" {

// Called by the host right after loading the module, with the handle it got from dlopen.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle)
{
    // The first entry records the handle; nested entries come from the same loaded module.
    if (orq::sdk_gap::moduleLoadCount() == 0)
        orq::sdk_gap::setPlatformModuleHandle(sharedLibraryHandle);
    return orq::sdk_gap::enterModule();
}

// Called by the host right before unloading the module.
SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    const bool counted = orq::sdk_gap::leaveModule();
    if (counted && orq::sdk_gap::moduleLoadCount() == 0)
        orq::sdk_gap::setPlatformModuleHandle(nullptr);
    return counted;
}

} // extern "C"
