# orq_add_vst3_bundle(<target> NAME <bundle name> SOURCES <files...> LIBS <targets...>)
#
# Builds a VST 3 module and places it inside its bundle folder, where hosts look for it:
#   Windows: ${CMAKE_BINARY_DIR}/vst3/<name>.vst3/Contents/x86_64-win/<name>.vst3
#   Linux:   ${CMAKE_BINARY_DIR}/vst3/<name>.vst3/Contents/x86_64-linux/<name>.so
# The module links the platform entry points (vst3sdk_entry) and exports exactly those and
# GetPluginFactory, which the module's own sources define. Sets ORQ_VST3_BUNDLE_DIR on the target.
include_guard(GLOBAL)
include(OrqArguments)

function(orq_add_vst3_bundle target)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  orq_check_arguments("orq_add_vst3_bundle(${target})" ARG
                      KEYWORDS SOURCES LIBS REQUIRED NAME SOURCES)

  set(bundle_dir "${CMAKE_BINARY_DIR}/vst3/${ARG_NAME}.vst3")
  if(WIN32)
    set(binary_dir "${bundle_dir}/Contents/x86_64-win")
    set(suffix ".vst3")
  else()
    set(binary_dir "${bundle_dir}/Contents/x86_64-linux")
    set(suffix ".so")
  endif()

  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE orq_common vst3sdk_entry ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${ARG_NAME}"
    PREFIX ""
    SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${binary_dir}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    ORQ_VST3_BUNDLE_DIR "${bundle_dir}")

  if(NOT WIN32)
    # Static libraries (the SDK's among them) are built with default visibility: the version
    # script keeps everything but the entry points out of the dynamic symbol table.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map")
    file(WRITE "${script}"
         "{\n  global:\n    GetPluginFactory;\n    ModuleEntry;\n    ModuleExit;\n  local:\n    *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  endif()
endfunction()
