// Where named presets are found: the user's folder, an installed prefix next to the tool, the
// system's shared folders, then the build tree. A name matches a preset file's stem regardless of
// case; the first folder that holds it wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orq::render {

// The folders searched, in order (whether they exist or not).
std::vector<std::filesystem::path> presetFolders();

struct NamedPreset {
    std::string name; // the file's stem
    std::filesystem::path file;
};

// Every preset in the folders, one per name (the first found), in folder order and by name.
std::vector<NamedPreset> findPresets();

// The preset a name stands for, if any.
std::optional<NamedPreset> findPreset(const std::string& name);

// Whether a --preset argument is a file (it names one, or ends in .vstpreset) rather than a name.
bool isPresetFile(const std::filesystem::path& argument);

} // namespace orq::render
