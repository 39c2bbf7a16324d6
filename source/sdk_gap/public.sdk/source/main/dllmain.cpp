// Entry points of the Windows module. GetPluginFactory comes from the module's own factory code.
#include "sdk_gap/module_lifetime.h"

#include "pluginterfaces/base/fplatform.h"

#include <windows.h>

extern "C" {

// Called by the host right after loading the module.
SMTG_EXPORT_SYMBOL bool InitDll()
{
    return orq::sdk_gap::enterModule();
}

// Called by the host right before unloading the module.
SMTG_EXPORT_SYMBOL bool ExitDll()
{
    return orq::sdk_gap::leaveModule();
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH)
        orq::sdk_gap::setPlatformModuleHandle(instance);
    return TRUE;
}

} // extern "C"
