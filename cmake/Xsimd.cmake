# xsimd (Debian's libxsimd-dev) is header-only and toolchain-neutral. The cross toolchain does not
# search the host's /usr/include, and must not (glibc headers live there), so the build tree gets
# a directory that holds only a link to the xsimd headers, added as a system include.
find_path(ORQ_XSIMD_ROOT xsimd/xsimd.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT ORQ_XSIMD_ROOT)
  message(FATAL_ERROR "xsimd headers not found (install libxsimd-dev)")
endif()
set(_orq_xsimd_dir "${CMAKE_BINARY_DIR}/xsimd-include")
file(MAKE_DIRECTORY "${_orq_xsimd_dir}")
file(CREATE_LINK "${ORQ_XSIMD_ROOT}/xsimd" "${_orq_xsimd_dir}/xsimd" SYMBOLIC)
add_library(orq_xsimd INTERFACE)
target_include_directories(orq_xsimd SYSTEM INTERFACE "${_orq_xsimd_dir}")
