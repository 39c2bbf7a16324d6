# cmake -DVERSION=x.y.z -DMODULEINFO=<moduleinfo.json> [-DRENDER=<plyvo-render>]
#       -P check_version.cmake
# The project version must be every version the bundle's moduleinfo.json names (the module's and
# both classes'), and the version plyvo-render gives for itself and for the plug-in it loads.
file(READ "${MODULEINFO}" _json)
string(REGEX MATCHALL "\"Version\": \"[^\"]*\"" _versions "${_json}")
list(LENGTH _versions _count)
if(NOT _count EQUAL 3)
  message(FATAL_ERROR "moduleinfo.json names ${_count} versions, not 3 (module and two classes)")
endif()
foreach(_version IN LISTS _versions)
  if(NOT _version STREQUAL "\"Version\": \"${VERSION}\"")
    message(FATAL_ERROR "moduleinfo.json: ${_version}, not ${VERSION}")
  endif()
endforeach()

if(RENDER)
  execute_process(COMMAND "${RENDER}" --version OUTPUT_VARIABLE _output RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "plyvo-render --version failed: ${_result}")
  endif()
  if(NOT _output MATCHES "^plyvo-render ${VERSION}\n" OR
     NOT _output MATCHES "\nplug-in: ORQ Plyvo\\(i\\) ${VERSION} ")
    message(FATAL_ERROR "plyvo-render --version does not show ${VERSION} twice:\n${_output}")
  endif()
endif()
message(STATUS "version ${VERSION} everywhere")
