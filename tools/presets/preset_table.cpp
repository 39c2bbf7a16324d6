/*
 * Turns the Markdown table into preset definitions, and a definition into a parameter state.
 * Reading checks only the form of the rows and the preset names; titles and values stay text until
 * preset_state looks them up and applies them to a fresh model. Both steps build their result
 * locally and hand it over only on success, and the line number stored with each setting lets the
 * second step still point into the table.
 */
#include "preset_table.h"

#include <algorithm>
#include <array>

#include "parameters/parameter_model.h"
#include "parameters/value_text.h"

namespace orq::presets {
namespace {

// Dropping '\r' as well lets a file with CRLF line ends read the same as one with LF.
std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && space(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// The cells between the outer bars of a table row; "\|" is a bar inside a cell.
std::vector<std::string> cells(std::string_view row) {
  std::vector<std::string> result;
  std::string cell;
  // Starts at 1 to skip the opening bar, which the caller has already checked for.
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      // Steps over the escaped bar so that it does not end the cell; a backslash before any other
      // character is kept as it is.
      ++i;
    } else if (row[i] == '|') {
      result.push_back(trimmed(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  // A row without its closing bar therefore comes out one cell short and fails the caller's count.
  return result;  // text after the last bar is not a cell
}

// Every cell must consist of dashes and colons, such as "---" or ":-:", so a row that continues a
// preset with an empty first cell is not mistaken for a separator.
bool separator_row(const std::vector<std::string>& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& cell) {
    return !cell.empty() && cell.find_first_not_of("-:") == std::string::npos;
  });
}

// Preset names become file names on every platform: letters, digits, spaces, '-', '(' and ')'.
bool file_name_safe(const std::string& name) {
  // Explicit ranges do not depend on the locale and refuse the bytes of non-ASCII letters, which
  // also keeps the later ::tolower calls within the values they are defined for.
  return !name.empty() && name.front() != ' ' && name.back() != ' ' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ' ' || c == '-' || c == '(' || c == ')';
         });
}

std::string at_line(int line, const std::string& message) {
  return "line " + std::to_string(line) + ": " + message;
}

}  // namespace

bool read_preset_table(std::string_view markdown, std::vector<PresetDefinition>& out,
                       std::string& error) {
  std::vector<PresetDefinition> presets;
  bool header_seen = false;
  int line_number = 0;
  std::size_t start = 0;
  while (start < markdown.size()) {
    // Without a further newline find gives npos, which is capped to the size. For "a\nb" the ends
    // are 1 and 3, so start becomes 2 and then 4, which stops the loop.
    const std::size_t end = std::min(markdown.find('\n', start), markdown.size());
    const std::string line = trimmed(markdown.substr(start, end - start));
    start = end + 1;
    // Counted before any line is skipped, so that messages match the file's own numbering.
    ++line_number;
    if (line.empty() || line.front() != '|') {
      continue;
    }
    const std::vector<std::string> row = cells(line);
    if (row.size() != 4) {
      error = at_line(line_number, "a row needs 4 cells (Preset, Setting, Value, Why), not " +
                                       std::to_string(row.size()));
      return false;
    }
    if (!header_seen) {
      header_seen = true;  // the header row names the columns
      continue;
    }
    if (separator_row(row)) {
      continue;
    }
    if (!row[0].empty()) {
      if (!file_name_safe(row[0])) {
        error = at_line(line_number, "\"" + row[0] +
                                         "\" cannot be a file name (letters, digits, spaces, "
                                         "'-', '(' and ')' only)");
        return false;
      }
      // A preset's name may stand on one row only: its further settings leave the first cell
      // empty, and repeating the name is refused even on the very next row.
      const bool taken = std::any_of(presets.begin(), presets.end(), [&](const auto& preset) {
        std::string a = preset.name;
        std::string b = row[0];
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        std::transform(b.begin(), b.end(), b.begin(), ::tolower);
        return a == b;  // file names that differ only in case are one file on Windows
      });
      if (taken) {
        error = at_line(line_number, "preset \"" + row[0] + "\" is named twice");
        return false;
      }
      presets.push_back({row[0], {}, line_number});
    } else if (presets.empty()) {
      error = at_line(line_number, "a setting before the first preset name");
      return false;
    }
    if (row[1].empty() || row[2].empty()) {
      error = at_line(line_number, "a row needs a setting and a value");
      return false;
    }
    // The row that names a preset also carries its first setting, so no preset ends up without
    // one. The checks above guarantee that back() exists.
    presets.back().settings.push_back({row[1], row[2], line_number});
  }
  // Reached with no presets when the text has no table or just a header and separator, so there is
  // no line to name.
  if (presets.empty()) {
    error = "no presets in the table";
    return false;
  }
  out = std::move(presets);
  return true;
}

std::size_t parameter_by_title(std::string_view title) noexcept {
  const auto descriptors = qelm::parameter_descriptors();
  for (std::size_t index = 0; index < descriptors.size(); ++index) {
    if (title == descriptors[index].title) {
      return index;
    }
  }
  return qelm::kNoParameter;
}

bool preset_state(const PresetDefinition& preset, qelm::RawState& out, std::string& error) {
  qelm::ParameterModel model;  // factory values
  std::array<bool, qelm::kParameterCount> set{};
  for (const PresetSetting& setting : preset.settings) {
    const std::size_t index = parameter_by_title(setting.title);
    // Checked first because the index is used on the set array right below.
    if (index == qelm::kNoParameter) {
      error = at_line(setting.line, "no parameter is titled \"" + setting.title + "\"");
      return false;
    }
    if (set[index]) {
      error = at_line(setting.line, "\"" + setting.title + "\" is set twice in \"" +
                                        preset.name + "\"");
      return false;
    }
    float raw = 0.0f;
    // Bytes are widened one by one without decoding, which suits ASCII value texts.
    const std::wstring text(setting.value.begin(), setting.value.end());
    // setRaw runs only on a value that parsed, and a refusal by either gives the same message.
    if (!qelm::parse_raw_value(index, text, raw) || !model.setRaw(index, raw)) {
      error = at_line(setting.line,
                      "\"" + setting.title + "\" does not take \"" + setting.value + "\"");
      return false;
    }
    set[index] = true;
  }
  // Parameters the preset does not mention keep their factory values here.
  out = model.snapshot();
  return true;
}

}  // namespace orq::presets
