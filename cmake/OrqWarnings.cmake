# Strict warnings, treated as errors, for our own targets only (never the SDK's or GoogleTest's).
add_library(orq_warnings INTERFACE)
target_compile_options(orq_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)

# Every target of ours links this: warnings plus the common compile settings.
add_library(orq_common INTERFACE)
target_link_libraries(orq_common INTERFACE orq_warnings)
target_compile_features(orq_common INTERFACE cxx_std_20)
if(WIN32)
  target_compile_definitions(orq_common INTERFACE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
