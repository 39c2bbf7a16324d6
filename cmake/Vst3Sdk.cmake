# One static library from the VST 3 SDK sources we use. The default is the partial SDK copy that
# Debian's juce-modules-source-data installs; point VST3_SDK_ROOT at an official SDK to use that.
set(VST3_SDK_ROOT "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Root of the VST 3 SDK (holds pluginterfaces, base and public.sdk)")

if(NOT EXISTS "${VST3_SDK_ROOT}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST 3 SDK not found at VST3_SDK_ROOT='${VST3_SDK_ROOT}'. "
                      "Run scripts/setup.sh or set VST3_SDK_ROOT.")
endif()

set(_vst3_sources
  pluginterfaces/base/coreiids.cpp
  pluginterfaces/base/funknown.cpp
  pluginterfaces/base/ustring.cpp
  pluginterfaces/base/conststringtable.cpp
  base/source/baseiids.cpp
  base/source/fobject.cpp
  base/source/fstring.cpp
  base/source/fdebug.cpp
  base/source/fbuffer.cpp
  base/source/fstreamer.cpp
  base/source/updatehandler.cpp
  base/thread/source/flock.cpp
  public.sdk/source/common/memorystream.cpp
  public.sdk/source/common/pluginview.cpp
  public.sdk/source/vst/vstbus.cpp
  public.sdk/source/vst/vstcomponent.cpp
  public.sdk/source/vst/vstcomponentbase.cpp
  public.sdk/source/vst/vsteditcontroller.cpp
  public.sdk/source/vst/vstinitiids.cpp
  public.sdk/source/vst/vstparameters.cpp
  public.sdk/source/vst/hosting/hostclasses.cpp
  public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
list(TRANSFORM _vst3_sources PREPEND "${VST3_SDK_ROOT}/")

add_library(vst3sdk STATIC ${_vst3_sources})
# SYSTEM: the SDK's headers are not ours, so our strict warnings do not apply to them.
target_include_directories(vst3sdk SYSTEM PUBLIC "${VST3_SDK_ROOT}")
target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
target_compile_features(vst3sdk PUBLIC cxx_std_20)
target_compile_options(vst3sdk PRIVATE -w)
if(WIN32)
  target_link_libraries(vst3sdk PUBLIC ole32)
else()
  target_link_libraries(vst3sdk PUBLIC pthread)
endif()
