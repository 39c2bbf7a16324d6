// GetPluginFactory of the probe module, written as a plug-in module writes it: one factory per
// process, created on the first call and registered with the two classes; later calls add a
// reference to it. The factory clears gPluginFactory when its last reference goes.
#include "probe/probe_controller.h"
#include "probe/probe_ids.h"
#include "probe/probe_processor.h"

#include "public.sdk/source/main/pluginfactory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (gPluginFactory != nullptr) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    const PFactoryInfo factoryInfo(orq::probe::kVendor, orq::probe::kVendorUrl, "",
                                   PFactoryInfo::kUnicode);
    gPluginFactory = new CPluginFactory(factoryInfo);

    static const PClassInfo2 processorClass(
        orq::probe::kProcessorUID, PClassInfo::kManyInstances, kVstAudioEffectClass,
        orq::probe::kProcessorName, Vst::kDistributable, orq::probe::kSubCategories, nullptr,
        orq::probe::kVersion, orq::probe::kSdkVersion);
    gPluginFactory->registerClass(&processorClass, orq::probe::ProbeProcessor::createInstance);

    static const PClassInfo2 controllerClass(
        orq::probe::kControllerUID, PClassInfo::kManyInstances, kVstComponentControllerClass,
        orq::probe::kControllerName, 0, "", nullptr, orq::probe::kVersion,
        orq::probe::kSdkVersion);
    gPluginFactory->registerClass(&controllerClass, orq::probe::ProbeController::createInstance);

    return gPluginFactory;
}
