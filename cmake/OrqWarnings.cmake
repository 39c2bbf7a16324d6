# Strict warnings, treated as errors, for our own targets only (never the SDK's or GoogleTest's).
# The GCC trees hold the code to them; the clang fuzz tree turns errors off, since clang's
# -Wdouble-promotion also flags the float-to-double initializations that GCC accepts.
option(ORQ_WARNINGS_AS_ERRORS "Treat warnings of our own targets as errors" ON)
add_library(orq_warnings INTERFACE)
if(ORQ_WARNINGS_AS_ERRORS)
  target_compile_options(orq_warnings INTERFACE -Werror)
endif()
target_compile_options(orq_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(orq_warnings INTERFACE -Wno-double-promotion)
endif()

# Every target of ours links this: warnings plus the common compile settings.
add_library(orq_common INTERFACE)
target_link_libraries(orq_common INTERFACE orq_warnings)
target_compile_features(orq_common INTERFACE cxx_std_20)
if(WIN32)
  target_compile_definitions(orq_common INTERFACE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
