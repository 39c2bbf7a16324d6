#pragma once
// The factory presets as named parameter settings, read from the Markdown table in
// presets/README.md: rows of | Preset | Setting | Value | Why |, where an empty preset cell
// continues the preset above. Values are the texts a host shows, read by the parameter model.
#include <string>
#include <string_view>
#include <vector>

#include "parameters/parameter_table.h"

namespace orq::presets {

struct PresetSetting {
  std::string title;  // a parameter's title, as the host shows it
  std::string value;  // a value text the parameter accepts
  int line = 0;       // in the table's file, for messages
};

struct PresetDefinition {
  std::string name;
  std::vector<PresetSetting> settings;
  int line = 0;
};

// Every preset of the table's rows, in order. False, with a message naming the line, for a row
// with another number of cells, a setting before any preset name, a preset name used twice, a
// name that cannot be a file name, or a preset without settings; the header and separator rows
// and every line outside the table are skipped.
[[nodiscard]] bool read_preset_table(std::string_view markdown,
                                     std::vector<PresetDefinition>& out, std::string& error);

// The factory state with every setting of the preset applied through the parameter model. False,
// with a message naming the line, for an unknown title, a value text the parameter refuses or a
// parameter set twice; out is untouched then.
[[nodiscard]] bool preset_state(const PresetDefinition& preset, qelm::RawState& out,
                                std::string& error);

// The parameter index of a title (exact), or qelm::kNoParameter.
[[nodiscard]] std::size_t parameter_by_title(std::string_view title) noexcept;

}  // namespace orq::presets
