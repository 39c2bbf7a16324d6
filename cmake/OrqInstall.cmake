# `cmake --install` lays the plug-in out where hosts look for it, relative to the prefix:
#   Linux (prefix /usr or /usr/local):
#     lib/vst3/ORQ Plyvo(i).vst3                       the bundle
#     share/vst3/presets/ORQ/ORQ Plyvo(i)/*.vstpreset  the factory presets
#     bin/plyvo-render, bin/plyvo-demo                 the tools, their man pages in share/man/man1
#     share/doc/orq-plyvo/                             README, changes, licenses
#   Windows (prefix: the system drive's root, C:/):
#     Program Files/Common Files/VST3/ORQ Plyvo(i).vst3
#     ProgramData/VST3 Presets/ORQ/ORQ Plyvo(i)/*.vstpreset
#     Program Files/ORQ/ORQ Plyvo(i)/                  README, changes, licenses
# The Windows installer packs exactly this layout (cmake/OrqWindowsInstaller.cmake).
include_guard(GLOBAL)

set(ORQ_BUNDLE_NAME "ORQ Plyvo(i).vst3")
get_target_property(_orq_bundle_dir orq_plyvo_module ORQ_VST3_BUNDLE_DIR)
get_target_property(_orq_moduleinfo orq_plyvo_module ORQ_VST3_MODULEINFO)

if(WIN32)
  set(ORQ_INSTALL_VST3_DIR "Program Files/Common Files/VST3" CACHE STRING
      "Folder of VST 3 bundles, relative to the install prefix")
  set(ORQ_INSTALL_PRESET_DIR "ProgramData/VST3 Presets/ORQ/ORQ Plyvo(i)" CACHE STRING
      "Folder of the factory presets, relative to the install prefix")
  set(ORQ_INSTALL_DOC_DIR "Program Files/ORQ/ORQ Plyvo(i)" CACHE STRING
      "Folder of the documents (and the installer's uninstaller), relative to the install prefix")
  set(_orq_binary_dir "Contents/x86_64-win")
else()
  include(GNUInstallDirs)
  set(ORQ_INSTALL_VST3_DIR "${CMAKE_INSTALL_LIBDIR}/vst3" CACHE STRING
      "Folder of VST 3 bundles, relative to the install prefix")
  # Debian's multiarch libdir (lib/x86_64-linux-gnu) is not where hosts look: VST 3 on Linux is
  # lib/vst3 under the prefix.
  if(ORQ_INSTALL_VST3_DIR MATCHES "^lib[^/]*/[^/]+-linux-gnu/vst3$")
    set(ORQ_INSTALL_VST3_DIR "lib/vst3" CACHE STRING "" FORCE)
  endif()
  set(ORQ_INSTALL_PRESET_DIR "${CMAKE_INSTALL_DATADIR}/vst3/presets/ORQ/ORQ Plyvo(i)" CACHE STRING
      "Folder of the factory presets, relative to the install prefix")
  set(ORQ_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/orq-plyvo" CACHE STRING
      "Folder of the documents, relative to the install prefix")
  set(_orq_binary_dir "Contents/x86_64-linux")
endif()

set(_orq_bundle "${ORQ_INSTALL_VST3_DIR}/${ORQ_BUNDLE_NAME}")
install(TARGETS orq_plyvo_module LIBRARY DESTINATION "${_orq_bundle}/${_orq_binary_dir}")
install(FILES "${_orq_moduleinfo}" DESTINATION "${_orq_bundle}/Contents/Resources")
install(DIRECTORY "${ORQ_FACTORY_PRESET_DIR}/" DESTINATION "${ORQ_INSTALL_PRESET_DIR}"
        FILES_MATCHING PATTERN "*.vstpreset")
install(FILES README.md CHANGELOG.md THIRD_PARTY_NOTICES.md DESTINATION "${ORQ_INSTALL_DOC_DIR}")
install(FILES presets/README.md DESTINATION "${ORQ_INSTALL_DOC_DIR}" RENAME PRESETS.md)

if(NOT WIN32)
  install(TARGETS plyvo-render plyvo-demo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

  # Man pages from the tools' own --help (Debian's help2man), compressed as Debian wants them.
  find_program(ORQ_HELP2MAN help2man REQUIRED)
  find_program(ORQ_GZIP gzip REQUIRED)
  set(_orq_man_dir "${CMAKE_BINARY_DIR}/man")
  set(_orq_pages "")
  foreach(_tool IN ITEMS plyvo-render plyvo-demo)
    if(_tool STREQUAL "plyvo-render")
      set(_summary "render audio files through ORQ Plyvo(i)")
    else()
      set(_summary "write the demonstration signal of ORQ Plyvo(i)")
    endif()
    set(_page "${_orq_man_dir}/${_tool}.1.gz")
    add_custom_command(OUTPUT "${_page}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_orq_man_dir}"
      COMMAND /bin/sh -c
              "\"$0\" --no-info --no-discard-stderr --section=1 --name=\"$1\" \
--version-string=\"$2\" \"$3\" | \"$4\" -9n > \"$5\""
              "${ORQ_HELP2MAN}" "${_summary}" "${PROJECT_VERSION}" "$<TARGET_FILE:${_tool}>"
              "${ORQ_GZIP}" "${_page}"
      DEPENDS ${_tool}
      COMMENT "Man page of ${_tool}"
      VERBATIM)
    list(APPEND _orq_pages "${_page}")
  endforeach()
  add_custom_target(orq_man_pages ALL DEPENDS ${_orq_pages})
  install(FILES ${_orq_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

  # The Debian changelog (required in every binary package) and the copyright file: the project's
  # license by reference to Debian's copy of the GPL, then the third-party notices.
  file(READ "${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.md" ORQ_THIRD_PARTY_NOTICES)
  # As the continuation lines of a field: indented, empty lines as " .".
  string(STRIP "${ORQ_THIRD_PARTY_NOTICES}" ORQ_THIRD_PARTY_NOTICES)
  string(REGEX REPLACE "\n([^\n])" "\n \\1" ORQ_THIRD_PARTY_NOTICES "${ORQ_THIRD_PARTY_NOTICES}")
  string(REGEX REPLACE "\n\n" "\n .\n" ORQ_THIRD_PARTY_NOTICES "${ORQ_THIRD_PARTY_NOTICES}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in"
                 "${CMAKE_BINARY_DIR}/packaging/copyright" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in"
                 "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
  set(_orq_changelog "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
  add_custom_command(OUTPUT "${_orq_changelog}"
    COMMAND /bin/sh -c "\"$0\" -9n < \"$1\" > \"$2\"" "${ORQ_GZIP}"
            "${CMAKE_BINARY_DIR}/packaging/changelog" "${_orq_changelog}"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog"
    VERBATIM)
  add_custom_target(orq_debian_changelog ALL DEPENDS "${_orq_changelog}")
  install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright" "${_orq_changelog}"
          DESTINATION "${ORQ_INSTALL_DOC_DIR}")
endif()
