// The factory presets' table: what it reads, and every fault that must stop the build with the
// line it is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameters/parameter_table.h"
#include "preset_table.h"

namespace orq::presets {
namespace {

using qelm::ParameterIndex;
using qelm::to_index;

const std::string kHeader = "| Preset | Setting | Value | Why |\n|---|---|---|---|\n";

// An empty preset cell continues the preset above it, so three rows give two presets, the first
// with two settings. The C++ literal \\| puts \| in the table, which must come back as a plain bar
// inside the value instead of ending the cell.
TEST(PresetTable, ReadsPresetsWithContinuedRowsAndEscapedBars) {
  const std::string table = "Text before the table | is skipped.\n\n" + kHeader +
                            "| Bus | Depth | 2.0 | gentle |\n"
                            "| | Stereo Mode | mid \\| side | apart |\n"
                            "| Voice (close) | Low Cut Freq | 120 Hz | pops |\n";
  std::vector<PresetDefinition> presets;
  std::string error;
  ASSERT_TRUE(read_preset_table(table, presets, error)) << error;
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].name, "Bus");
  ASSERT_EQ(presets[0].settings.size(), 2u);
  EXPECT_EQ(presets[0].settings[1].value, "mid | side");
  // Text, blank line and the two header lines are 1 to 4, Bus is 5 and its continued row 6: lines
  // count from the top of the text, not of the table.
  EXPECT_EQ(presets[0].settings[1].line, 6);
  EXPECT_EQ(presets[1].name, "Voice (close)");

  qelm::RawState state{};
  ASSERT_TRUE(preset_state(presets[0], state, error)) << error;
  // Settings the preset doesn't name must hold their factory values. The state passed in starts
  // zeroed, so comparing the whole of it shows that preset_state fills those in as well.
  qelm::RawState expected = qelm::factory_raw_state();
  expected[to_index(ParameterIndex::Depth)] = 2.0f;
  expected[to_index(ParameterIndex::StereoMode)] = 1.0f;
  EXPECT_EQ(state, expected);
}

TEST(PresetTable, RefusesMalformedTablesNamingTheLine) {
  struct Case {
    const char* what;
    std::string rows;
    const char* message;
  };
  // Each case has one fault. In the repeated name, "bus" against "Bus" shows that case is ignored,
  // and the line reported is the second one's.
  const std::vector<Case> cases{
      {"three cells", "| Bus | Depth | 2.0 |\n", "line 3: a row needs 4 cells"},
      {"setting first", "| | Depth | 2.0 | x |\n", "line 3: a setting before the first preset"},
      {"no value", "| Bus | Depth | | x |\n", "line 3: a row needs a setting and a value"},
      {"name twice", "| Bus | Depth | 2.0 | x |\n| bus | Mix | 50% | x |\n",
       "line 4: preset \"bus\" is named twice"},
      {"path in name", "| ../Bus | Depth | 2.0 | x |\n", "line 3: \"../Bus\" cannot be a file"},
      {"empty table", "", "no presets in the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with one entry, so a reader that cleared or appended before refusing would change the
    // size.
    std::vector<PresetDefinition> presets{{"kept", {}, 1}};
    std::string error;
    EXPECT_FALSE(read_preset_table(kHeader + c.rows, presets, error));
    // rfind from position 0 matches only at the start, so the message may go on after the expected
    // text.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    ASSERT_EQ(presets.size(), 1u);  // untouched
  }
}

TEST(PresetTable, RefusesSettingsTheParameterModelRefuses) {
  struct Case {
    const char* what;
    std::vector<PresetSetting> settings;
    const char* message;
  };
  const std::vector<Case> cases{
      {"unknown title", {{"Dept", "2.0", 7}}, "line 7: no parameter is titled \"Dept\""},
      {"out of range", {{"Depth", "19", 8}}, "line 8: \"Depth\" does not take \"19\""},
      {"not a choice", {{"Mode", "medium", 9}}, "line 9: \"Mode\" does not take \"medium\""},
      {"set twice", {{"Mix", "50%", 3}, {"Mix", "60%", 4}}, "line 4: \"Mix\" is set twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelm::RawState state{};
    state[0] = 0.5f;  // a marker: refused presets leave the output alone
    std::string error;
    EXPECT_FALSE(preset_state({"P", c.settings, 1}, state, error));
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_EQ(state[0], 0.5f);
  }
}

}  // namespace
}  // namespace orq::presets
