# GoogleTest for both toolchains and one helper, orq_add_test, that every test folder uses.
#
# Native: the system's GoogleTest; each test case becomes a CTest entry.
# Windows: GoogleTest built from Debian's sources in /usr/src/googletest; each test executable is one
# CTest entry run under Wine (through the cross-compiling emulator) in the build's own Wine prefix,
# which a set-up fixture creates once before any Windows test runs.
include(GoogleTest)
include(OrqArguments)

set(ORQ_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources for the Windows build")

if(CMAKE_CROSSCOMPILING)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ORQ_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own CMake files already define the GTest:: aliases.

  set(ORQ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  add_test(NAME wine_prefix_setup
           COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${ORQ_WINEPREFIX}
                   WINEDLLOVERRIDES=mscoree,mshtml= wineboot -i)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
else()
  find_package(GTest REQUIRED)
endif()

# Builds every test labelled "threads"; the ThreadSanitizer tree builds only this target.
add_custom_target(threaded_tests)

# The labels a test may carry. "threads" marks tests that the test command also runs under
# ThreadSanitizer; a misspelt label would silently leave a test out of that run, so any other
# label stops configure.
set(ORQ_TEST_LABELS threads)

# orq_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [DISPLAY])
# DISPLAY marks tests that open real windows (Windows under Wine, X11 natively): they run inside
# xvfb-run when no display is set, one at a time.
function(orq_add_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  orq_check_arguments("orq_add_test(${name})" ARG KEYWORDS SOURCES LIBS LABELS REQUIRED SOURCES)
  foreach(label IN LISTS ARG_LABELS)
    if(NOT label IN_LIST ORQ_TEST_LABELS)
      message(FATAL_ERROR
              "orq_add_test(${name}): unknown label '${label}' (known: ${ORQ_TEST_LABELS})")
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orq_common ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
  if(CMAKE_CROSSCOMPILING)
    if(ARG_DISPLAY)
      add_test(NAME ${name}
               COMMAND ${PROJECT_SOURCE_DIR}/scripts/display-run.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                       $<TARGET_FILE:${name}>)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine_prefix
      ENVIRONMENT "ORQ_WINEPREFIX=${ORQ_WINEPREFIX}"
      TIMEOUT 600)
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  else()
    set(properties TIMEOUT 600)
    if(ARG_LABELS)
      list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(ARG_DISPLAY)
      # Windows need a display: the wrapper runs the test inside xvfb-run when none is set. One
      # at a time, as real input reaches whatever the display shows.
      set_target_properties(${name} PROPERTIES
        CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/display-run.sh)
      list(APPEND properties RESOURCE_LOCK display)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()
