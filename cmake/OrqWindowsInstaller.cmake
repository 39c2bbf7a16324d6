# The Windows packages, made by `cmake --build build/windows --target installer` into
# build/windows/packages:
#   ORQ-Plyvo-<version>-win64-setup.exe  the NSIS installer (Debian's makensis)
#   ORQ-Plyvo-<version>-win64-vst3.zip   the bundle alone, for a manual install
# Both pack the layout that `cmake --install` makes (cmake/OrqInstall.cmake), staged in
# build/windows/installer/stage.
include_guard(GLOBAL)

find_program(ORQ_MAKENSIS makensis)
set(ORQ_INSTALLER_TARGET "amd64-unicode" CACHE STRING
    "makensis target of the installer: amd64-unicode or x86-unicode (see installer.nsi.in)")
set_property(CACHE ORQ_INSTALLER_TARGET PROPERTY STRINGS amd64-unicode x86-unicode)
set(_orq_installer_dir "${CMAKE_BINARY_DIR}/installer")
set(_orq_stage "${_orq_installer_dir}/stage")
set(ORQ_PACKAGE_DIR "${CMAKE_BINARY_DIR}/packages")
set(ORQ_WINDOWS_INSTALLER "${ORQ_PACKAGE_DIR}/ORQ-Plyvo-${PROJECT_VERSION}-win64-setup.exe")
set(ORQ_WINDOWS_ZIP "${ORQ_PACKAGE_DIR}/ORQ-Plyvo-${PROJECT_VERSION}-win64-vst3.zip")

configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi.in"
               "${_orq_installer_dir}/installer.nsi" @ONLY)

if(ORQ_MAKENSIS)
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${_orq_stage}"
    COMMAND ${CMAKE_COMMAND} --install "${CMAKE_BINARY_DIR}" --prefix "${_orq_stage}" --strip
    # The uninstaller removes exactly the factory presets the installer put down.
    COMMAND ${CMAKE_COMMAND} "-DPRESET_DIR=${_orq_stage}/${ORQ_INSTALL_PRESET_DIR}"
            "-DOUTPUT=${_orq_installer_dir}/factory_presets.nsh"
            -P "${PROJECT_SOURCE_DIR}/packaging/windows/preset_list.cmake"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ORQ_PACKAGE_DIR}"
    COMMAND ${ORQ_MAKENSIS} -V2 -NOCD "${_orq_installer_dir}/installer.nsi"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${ORQ_WINDOWS_ZIP}"
    COMMAND ${CMAKE_COMMAND} -E chdir "${_orq_stage}/${ORQ_INSTALL_VST3_DIR}"
            ${CMAKE_COMMAND} -E tar cf "${ORQ_WINDOWS_ZIP}" --format=zip "${ORQ_BUNDLE_NAME}"
    WORKING_DIRECTORY "${_orq_installer_dir}"
    COMMENT "Windows installer and zip of ORQ Plyvo(i) ${PROJECT_VERSION}"
    VERBATIM)
  add_dependencies(installer orq_plyvo_module orq_factory_presets)
endif()
