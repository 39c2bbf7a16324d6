// A module whose factory registers no class, for the renderer's refusal of such a module.
#include "public.sdk/source/main/pluginfactory.h"

using namespace Steinberg;

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (gPluginFactory != nullptr) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    const PFactoryInfo info("ORQ", "https://orq.invalid", "", PFactoryInfo::kUnicode);
    gPluginFactory = new CPluginFactory(info);
    return gPluginFactory;
}
