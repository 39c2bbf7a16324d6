# Writes the uninstaller's list of factory presets (an NSIS include): one Delete per preset file
# found in PRESET_DIR, so that the uninstaller removes those and nothing a user put beside them.
file(GLOB _presets RELATIVE "${PRESET_DIR}" "${PRESET_DIR}/*.vstpreset")
list(SORT _presets)
set(_text "; Generated at build time from the staged factory presets.\n")
foreach(_preset IN LISTS _presets)
  string(APPEND _text "Delete \"$APPDATA\\VST3 Presets\\ORQ\\ORQ Plyvo(i)\\${_preset}\"\n")
endforeach()
file(WRITE "${OUTPUT}" "${_text}")
