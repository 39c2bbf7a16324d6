// The factory presets the build made, loaded the way a host loads a .vstpreset: the file's class
// id checked, the component state into the processor, the same state into the controller as the
// component state and its own. Each preset must give the values its table lists, keep every other
// value at the factory setting, and render.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/loaded_module.h"
#include "plugin/plugin_ids.h"
#include "plugin/plugin_pair.h"
#include "preset_table.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

fs::path fromTest(const char* relative) {
  return (orq::test::executableDirectory() / relative).lexically_normal();
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<presets::PresetDefinition> listedPresets() {
  std::vector<presets::PresetDefinition> listed;
  std::string error;
  EXPECT_TRUE(presets::read_preset_table(fileText(fromTest(ORQ_PRESET_TABLE)), listed, error))
      << error;
  return listed;
}

fs::path presetFile(const std::string& name) {
  return fromTest(ORQ_FACTORY_PRESETS) / (name + ".vstpreset");
}

// The normalized value the controller reads from a value text, as a host's text entry would.
ParamValue normalizedOfText(Controller& controller, ParamID id, const std::string& text) {
  String128 wide{};
  for (std::size_t i = 0; i < text.size() && i + 1 < 128; ++i) {
    wide[i] = static_cast<char16>(text[i]);
  }
  ParamValue value = -1.0;
  EXPECT_EQ(controller.getParamValueByString(id, wide, value), kResultOk) << text;
  return value;
}

TEST(FactoryPresets, TheFolderHoldsExactlyTheListedPresets) {
  std::set<std::string> expected;
  for (const auto& preset : listedPresets()) {
    expected.insert(preset.name + ".vstpreset");
  }
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(fromTest(ORQ_FACTORY_PRESETS))) {
    found.insert(entry.path().filename().string());
  }
  EXPECT_GE(expected.size(), 6u);
  EXPECT_EQ(found, expected);
}

TEST(FactoryPresets, EachLoadsIntoTheConnectedPairWithItsListedValuesAndRenders) {
  for (const auto& preset : listedPresets()) {
    SCOPED_TRACE(preset.name);
    PluginPair pair(false);
    const std::string bytes = fileText(presetFile(preset.name));
    ASSERT_FALSE(bytes.empty());
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    {
      // Both states, so a host that restores each side from its own chunk gets the preset too.
      PresetFile file(stream);
      ASSERT_TRUE(file.readChunkList());
      EXPECT_EQ(file.getClassID(), kProcessorUID);
      EXPECT_TRUE(file.contains(kComponentState));
      EXPECT_TRUE(file.contains(kControllerState));
      EXPECT_TRUE(file.contains(kMetaInfo));
    }
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_TRUE(PresetFile::loadPreset(stream, kProcessorUID, &*pair.processor(),
                                       &pair.controller()));

    std::vector<bool> listed(kParameterCount, false);
    for (const auto& setting : preset.settings) {
      const std::size_t index = presets::parameter_by_title(setting.title);
      ASSERT_LT(index, kParameterCount) << setting.title;
      listed[index] = true;
      const auto id = static_cast<ParamID>(kParameterIdBase + index);
      EXPECT_EQ(pair.controller().getParamNormalized(id),
                normalizedOfText(pair.controller(), id, setting.value))
          << setting.title << " = " << setting.value;
    }
    const RawState factory = factory_raw_state();
    for (std::size_t index = 0; index < kParameterCount; ++index) {
      if (!listed[index]) {
        EXPECT_EQ(pair.controller().getRaw(to_parameter(index)), factory[index])
            << parameter_descriptor(index).title;
      }
    }

    // Half a second of noise: the processor took the preset's state and renders with it.
    const std::size_t length = 24000;
    const Signals in{noise(length, 7, 0.25f), noise(length, 8, 0.25f)};
    const Signals out = pair.run(in);
    double energy = 0.0;
    bool finite = true;
    for (const auto& channel : out) {
      for (const float sample : channel) {
        finite = finite && std::isfinite(sample);
        energy += static_cast<double>(sample) * static_cast<double>(sample);
      }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 0.0);
    const RawState processorState = pair.processor().saved();
    for (std::size_t index = 0; index < kParameterCount; ++index) {
      EXPECT_EQ(processorState[index], pair.controller().getRaw(to_parameter(index)))
          << parameter_descriptor(index).title;
    }
  }
}

}  // namespace
}  // namespace orq::qelm::test_plugin
