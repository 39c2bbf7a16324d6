// GetPluginFactory: one factory per process, created on the first call and registered with the
// plug-in's classes; later calls add a reference to it. The factory clears gPluginFactory when its
// last reference goes, so the next call builds and registers a fresh one.
#include "orq/version.h"
#include "plugin/controller/controller.h"
#include "plugin/plugin_ids.h"
#include "plugin/processor/processor.h"
#include "public.sdk/source/main/pluginfactory.h"

using namespace Steinberg;

IPluginFactory* PLUGIN_API GetPluginFactory() {
  if (gPluginFactory != nullptr) {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  const PFactoryInfo factoryInfo(orq::qelm::kVendor, orq::qelm::kVendorUrl, orq::qelm::kVendorEmail,
                                 PFactoryInfo::kUnicode);
  gPluginFactory = new CPluginFactory(factoryInfo);

  static const PClassInfo2 processorClass(
      orq::qelm::kProcessorUID, PClassInfo::kManyInstances, kVstAudioEffectClass,
      orq::qelm::kProcessorName, Vst::kDistributable, orq::qelm::kProcessorSubCategories, nullptr,
      orq::kVersion, orq::qelm::kSdkVersion);
  gPluginFactory->registerClass(&processorClass, orq::qelm::Processor::createInstance);

  static const PClassInfo2 controllerClass(
      orq::qelm::kControllerUID, PClassInfo::kManyInstances, kVstComponentControllerClass,
      orq::qelm::kControllerName, 0, "", nullptr, orq::kVersion, orq::qelm::kSdkVersion);
  gPluginFactory->registerClass(&controllerClass, orq::qelm::Controller::createInstance);

  return gPluginFactory;
}
