/*
 * Builds the ordered list of preset folders and gathers from them the preset files a name can
 * stand for. findPresets scans the folders in the order presetFolders gives them and keeps the
 * first file for a name, so that order decides which preset wins. findPreset scans afresh at each
 * call, so nothing is cached between calls.
 */
#include "preset_folders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "vst3_host/loaded_module.h"

namespace orq::render {

namespace {

const std::filesystem::path kPresetSubfolder = std::filesystem::path("ORQ") / "ORQ Plyvo(i)";

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::vector<std::filesystem::path> presetFolders()
{
    std::vector<std::filesystem::path> folders;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        folders.push_back(std::filesystem::path(home) / ".vst3" / "presets" / kPresetSubfolder);
    const std::filesystem::path tool = host::executableDirectory();
    // With the tool in /opt/x/bin this lies under /opt/x/share/vst3/presets.
    folders.push_back((tool / ".." / "share" / "vst3" / "presets" / kPresetSubfolder).lexically_normal());
    folders.push_back(std::filesystem::path("/usr/local/share/vst3/presets") / kPresetSubfolder);
    folders.push_back(std::filesystem::path("/usr/share/vst3/presets") / kPresetSubfolder);
    folders.push_back((tool / ORQ_RENDER_BUILD_PRESETS).lexically_normal());
    return folders;
}

std::vector<NamedPreset> findPresets()
{
    std::vector<NamedPreset> found;
    for (const std::filesystem::path& folder : presetFolders()) {
        // A missing folder sets the error, so the loop ends before its first step instead of
        // throwing.
        std::error_code error;
        std::vector<NamedPreset> here;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::filesystem::path& file = it->path();
            if (lower(file.extension().string()) == ".vstpreset" && it->is_regular_file(error))
                here.push_back({file.stem().string(), file});
        }
        // Directory order is arbitrary; sorting fixes it and also decides between names in one
        // folder that differ only in case: "Vocal" sorts before "vocal" and is kept.
        std::sort(here.begin(), here.end(),
                  [](const NamedPreset& a, const NamedPreset& b) { return a.name < b.name; });
        for (NamedPreset& preset : here) {
            const bool known = std::any_of(found.begin(), found.end(), [&](const NamedPreset& other) {
                return lower(other.name) == lower(preset.name);
            });
            if (!known)
                found.push_back(std::move(preset));
        }
    }
    return found;
}

std::optional<NamedPreset> findPreset(const std::string& name)
{
    for (NamedPreset& preset : findPresets())
        if (lower(preset.name) == lower(name))
            return preset;
    return std::nullopt;
}

// An existing path wins over a preset of the same name. The extension alone also suffices, so a
// mistyped path is reported as a missing file.
bool isPresetFile(const std::filesystem::path& argument)
{
    std::error_code error;
    return std::filesystem::exists(argument, error) || lower(argument.extension().string()) == ".vstpreset";
}

} // namespace orq::render
