# The VST 3 SDK, built from the sources vendored in third_party/vst3sdk with both toolchains:
#   vst3sdk          interfaces, base, the plug-in side (factory, module init, AudioEffect,
#                    EditController, data exchange, preset files)
#   vst3sdk_entry    the platform entry points (an object library: the module keeps them although
#                    nothing in it calls them)
#                    and the host's message, attribute-list and application classes
#   vst3sdk_hosting  the rest of the host side (module loading, parameter changes, process data,
#                    connection proxy, moduleinfo parsing)
#   vst3_validator, vst3_moduleinfotool, vst3_editorhost: the SDK's own programs.
include_guard(GLOBAL)

set(VST3_SDK_ROOT "${PROJECT_SOURCE_DIR}/third_party/vst3sdk"
    CACHE PATH "Root of the VST 3 SDK (holds pluginterfaces, base and public.sdk)")
if(NOT EXISTS "${VST3_SDK_ROOT}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST 3 SDK not found at VST3_SDK_ROOT='${VST3_SDK_ROOT}'.")
endif()

# The SDK's sources follow the SDK's own warning settings, not ours, and its headers are system
# headers to our targets.
function(_vst3_sdk_target target)
  target_compile_options(${target} PRIVATE -w)
  target_compile_features(${target} PUBLIC cxx_std_17)
  get_target_property(type ${target} TYPE)
  if(WIN32 AND type STREQUAL "EXECUTABLE")
    # The SDK's programs start at wmain / wWinMain on Windows.
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()

function(_vst3_sdk_sources out)
  set(list ${ARGN})
  list(TRANSFORM list PREPEND "${VST3_SDK_ROOT}/")
  set(${out} ${list} PARENT_SCOPE)
endfunction()

_vst3_sdk_sources(_vst3_sources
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
  base/source/timer.cpp
  base/source/updatehandler.cpp
  base/thread/source/flock.cpp
  base/thread/source/fcondition.cpp
  public.sdk/source/common/commoniids.cpp
  public.sdk/source/common/memorystream.cpp
  public.sdk/source/common/pluginview.cpp
  public.sdk/source/common/commonstringconvert.cpp
  public.sdk/source/main/pluginfactory.cpp
  public.sdk/source/main/moduleinit.cpp
  public.sdk/source/vst/vstaudioeffect.cpp
  public.sdk/source/vst/vstbus.cpp
  public.sdk/source/vst/vstcomponent.cpp
  public.sdk/source/vst/vstcomponentbase.cpp
  public.sdk/source/vst/vsteditcontroller.cpp
  public.sdk/source/vst/vstinitiids.cpp
  public.sdk/source/vst/vstparameters.cpp
  public.sdk/source/vst/vstpresetfile.cpp
  public.sdk/source/vst/utility/dataexchange.cpp
  public.sdk/source/vst/utility/stringconvert.cpp
  # The host's message and attribute-list classes: tests and tools hand them to components.
  public.sdk/source/vst/hosting/hostclasses.cpp
  public.sdk/source/vst/hosting/pluginterfacesupport.cpp)

add_library(vst3sdk STATIC ${_vst3_sources})
_vst3_sdk_target(vst3sdk)
target_include_directories(vst3sdk SYSTEM PUBLIC "${VST3_SDK_ROOT}")
target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
if(WIN32)
  target_link_libraries(vst3sdk PUBLIC ole32 uuid user32)
else()
  target_link_libraries(vst3sdk PUBLIC pthread)
endif()

if(WIN32)
  _vst3_sdk_sources(_vst3_entry public.sdk/source/main/dllmain.cpp)
else()
  _vst3_sdk_sources(_vst3_entry public.sdk/source/main/linuxmain.cpp)
endif()
add_library(vst3sdk_entry OBJECT ${_vst3_entry})
_vst3_sdk_target(vst3sdk_entry)
target_link_libraries(vst3sdk_entry PUBLIC vst3sdk)

_vst3_sdk_sources(_vst3_hosting_sources
  public.sdk/source/common/readfile.cpp
  public.sdk/source/vst/hosting/connectionproxy.cpp
  public.sdk/source/vst/hosting/eventlist.cpp
  public.sdk/source/vst/hosting/module.cpp
  public.sdk/source/vst/hosting/parameterchanges.cpp
  public.sdk/source/vst/hosting/plugprovider.cpp
  public.sdk/source/vst/hosting/processdata.cpp
  public.sdk/source/vst/moduleinfo/moduleinfoparser.cpp)
if(WIN32)
  _vst3_sdk_sources(_vst3_module_loader public.sdk/source/vst/hosting/module_win32.cpp
    public.sdk/source/common/threadchecker_win32.cpp)
else()
  _vst3_sdk_sources(_vst3_module_loader public.sdk/source/vst/hosting/module_linux.cpp
    public.sdk/source/common/threadchecker_linux.cpp)
endif()
add_library(vst3sdk_hosting STATIC ${_vst3_hosting_sources} ${_vst3_module_loader})
_vst3_sdk_target(vst3sdk_hosting)
target_link_libraries(vst3sdk_hosting PUBLIC vst3sdk)
if(WIN32)
  target_link_libraries(vst3sdk_hosting PUBLIC shell32 shlwapi)
else()
  target_link_libraries(vst3sdk_hosting PUBLIC ${CMAKE_DL_LIBS} pthread)
endif()

# The validator: loads a module as a host does and runs the SDK's conformance suite on it.
set(_testsuite "public.sdk/source/vst/testsuite")
_vst3_sdk_sources(_vst3_validator_sources
  public.sdk/samples/vst-hosting/validator/source/main.cpp
  public.sdk/samples/vst-hosting/validator/source/usediids.cpp
  public.sdk/samples/vst-hosting/validator/source/validator.cpp
  public.sdk/source/vst/hosting/test/connectionproxytest.cpp
  public.sdk/source/vst/hosting/test/eventlisttest.cpp
  public.sdk/source/vst/hosting/test/hostclassestest.cpp
  public.sdk/source/vst/hosting/test/parameterchangestest.cpp
  public.sdk/source/vst/hosting/test/pluginterfacesupporttest.cpp
  public.sdk/source/vst/hosting/test/processdatatest.cpp
  public.sdk/source/vst/utility/testing.cpp
  ${_testsuite}/testbase.cpp
  ${_testsuite}/vsttestsuite.cpp
  ${_testsuite}/bus/busactivation.cpp
  ${_testsuite}/bus/busconsistency.cpp
  ${_testsuite}/bus/businvalidindex.cpp
  ${_testsuite}/bus/checkaudiobusarrangement.cpp
  ${_testsuite}/bus/scanbusses.cpp
  ${_testsuite}/bus/sidechainarrangement.cpp
  ${_testsuite}/general/editorclasses.cpp
  ${_testsuite}/general/midilearn.cpp
  ${_testsuite}/general/midimapping.cpp
  ${_testsuite}/general/plugcompat.cpp
  ${_testsuite}/general/scanparameters.cpp
  ${_testsuite}/general/suspendresume.cpp
  ${_testsuite}/general/terminit.cpp
  ${_testsuite}/noteexpression/keyswitch.cpp
  ${_testsuite}/noteexpression/noteexpression.cpp
  ${_testsuite}/processing/automation.cpp
  ${_testsuite}/processing/process.cpp
  ${_testsuite}/processing/processcontextrequirements.cpp
  ${_testsuite}/processing/processformat.cpp
  ${_testsuite}/processing/processinputoverwriting.cpp
  ${_testsuite}/processing/processtail.cpp
  ${_testsuite}/processing/processthreaded.cpp
  ${_testsuite}/processing/silenceflags.cpp
  ${_testsuite}/processing/silenceprocessing.cpp
  ${_testsuite}/processing/speakerarrangement.cpp
  ${_testsuite}/processing/variableblocksize.cpp
  ${_testsuite}/state/bypasspersistence.cpp
  ${_testsuite}/state/invalidstatetransition.cpp
  ${_testsuite}/state/repeatidenticalstatetransition.cpp
  ${_testsuite}/state/validstatetransition.cpp
  ${_testsuite}/unit/checkunitstructure.cpp
  ${_testsuite}/unit/scanprograms.cpp
  ${_testsuite}/unit/scanunits.cpp)
add_executable(vst3_validator ${_vst3_validator_sources})
_vst3_sdk_target(vst3_validator)
target_link_libraries(vst3_validator PRIVATE vst3sdk_hosting)
set_target_properties(vst3_validator PROPERTIES OUTPUT_NAME validator
                      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

# moduleinfotool: writes a module's moduleinfo.json from its factory.
_vst3_sdk_sources(_vst3_moduleinfotool_sources
  public.sdk/samples/vst-utilities/moduleinfotool/source/main.cpp
  public.sdk/source/vst/moduleinfo/moduleinfocreator.cpp)
add_executable(vst3_moduleinfotool ${_vst3_moduleinfotool_sources})
_vst3_sdk_target(vst3_moduleinfotool)
target_link_libraries(vst3_moduleinfotool PRIVATE vst3sdk_hosting)
set_target_properties(vst3_moduleinfotool PROPERTIES OUTPUT_NAME moduleinfotool
                      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

# editorhost: a minimal host that opens a plug-in's editor in a window of its own (Windows, and
# on Linux in an X11 window with the host's run loop).
if(WIN32)
  set(_editorhost "public.sdk/samples/vst-hosting/editorhost/source")
  _vst3_sdk_sources(_vst3_editorhost_sources
    ${_editorhost}/editorhost.cpp
    ${_editorhost}/usediids.cpp
    ${_editorhost}/platform/win32/platform.cpp
    ${_editorhost}/platform/win32/window.cpp)
  add_executable(vst3_editorhost WIN32 ${_vst3_editorhost_sources})
  _vst3_sdk_target(vst3_editorhost)
  target_link_libraries(vst3_editorhost PRIVATE vst3sdk_hosting)
  target_compile_definitions(vst3_editorhost PRIVATE UNICODE _UNICODE)
  set_target_properties(vst3_editorhost PROPERTIES OUTPUT_NAME editorhost
                        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_package(X11 REQUIRED)
  set(_editorhost "public.sdk/samples/vst-hosting/editorhost/source")
  _vst3_sdk_sources(_vst3_editorhost_sources
    ${_editorhost}/editorhost.cpp
    ${_editorhost}/usediids.cpp
    ${_editorhost}/platform/linux/platform.cpp
    ${_editorhost}/platform/linux/runloop.cpp
    ${_editorhost}/platform/linux/window.cpp)
  # The sample builds its host application during static initialisation, before the interface ids
  # of other files are constructed: UndefinedBehaviorSanitizer would stop it there, so the program
  # builds its own copy of the interface-support list, which reads them, without it
  # (AddressSanitizer stays).
  _vst3_sdk_sources(_vst3_editorhost_support
    public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
  add_executable(vst3_editorhost ${_vst3_editorhost_sources} ${_vst3_editorhost_support})
  _vst3_sdk_target(vst3_editorhost)
  target_compile_options(vst3_editorhost PRIVATE -fno-sanitize=undefined)
  target_link_libraries(vst3_editorhost PRIVATE vst3sdk_hosting X11::X11)
  set_target_properties(vst3_editorhost PROPERTIES OUTPUT_NAME editorhost
                        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
