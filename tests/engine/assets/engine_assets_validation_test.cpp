/*
 * Feeds EngineAssets one broken input at a time and checks which status comes back. Every case in
 * a shared table starts from valid inputs, spoils them through a small function and names the
 * status of the group it breaks. The same table runs through validate, prepare and rebuild, so all
 * three must agree on it. The groups are checked in a fixed order: geometry, controls, nodes, then
 * correction input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "engine/assets/engine_assets.h"
#include "engine/assets/test_factory_settings.h"

namespace orq::qelm::engine_assets {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A complete set of valid inputs. The correction length of 2049 belongs to the factory transform
// of 4096 points, 4096 / 2 + 1, so changing the default geometry's transform means changing it as
// well.
struct Inputs {
  Geometry geometry = test_engine::factory_geometry();
  PhysicalControls controls = test_engine::factory_controls();
  Nodes nodes = test_engine::factory_nodes();
  std::vector<float> correction = std::vector<float>(2049, 0.0f);
};

// spoil changes a fresh Inputs in place; expected is the status that the spoiled set must give.
struct Case {
  const char* name;
  std::function<void(Inputs&)> spoil;
  Status expected;
};

// Values are chosen against the factory geometry: transform 4096, window 2048, hop 512. A window
// of 4096 exceeds half the transform, 2048 / 500 is not whole, the pad factor should be 4096 /
// 2048 = 2, and 513 is one past the hop. The status names only the group, so a case may break
// further rules of the same group: a transform of 262144 no longer fits the pad factor either.
const Case kCases[] = {
    // Geometry.
    {"rate NaN", [](Inputs& i) { i.geometry.sample_rate = std::nan(""); },
     Status::invalid_geometry},
    {"rate 0", [](Inputs& i) { i.geometry.sample_rate = 0.0; }, Status::invalid_geometry},
    {"transform not a power of two", [](Inputs& i) { i.geometry.fft_size = 6144; },
     Status::invalid_geometry},
    {"transform too large", [](Inputs& i) { i.geometry.fft_size = 262144; },
     Status::invalid_geometry},
    {"window above half the transform", [](Inputs& i) { i.geometry.window_length = 4096; },
     Status::invalid_geometry},
    {"window 0", [](Inputs& i) { i.geometry.window_length = 0; }, Status::invalid_geometry},
    {"hop 0", [](Inputs& i) { i.geometry.hop = 0; }, Status::invalid_geometry},
    {"window not a multiple of hop", [](Inputs& i) { i.geometry.hop = 500; },
     Status::invalid_geometry},
    {"overlap not window / hop", [](Inputs& i) { i.geometry.overlap = 8; },
     Status::invalid_geometry},
    {"reference bins 0", [](Inputs& i) { i.geometry.reference_bins = 0.0f; },
     Status::invalid_geometry},
    {"reference bins infinite", [](Inputs& i) { i.geometry.reference_bins = kInf; },
     Status::invalid_geometry},
    {"curve rate factor 0", [](Inputs& i) { i.geometry.curve_rate_factor = 0; },
     Status::invalid_geometry},
    {"curve rate factor 65", [](Inputs& i) { i.geometry.curve_rate_factor = 65; },
     Status::invalid_geometry},
    {"pad factor not N / n", [](Inputs& i) { i.geometry.pad_factor = 4; },
     Status::invalid_geometry},
    {"three channels", [](Inputs& i) { i.geometry.channels = 3; }, Status::invalid_geometry},
    {"max block 0", [](Inputs& i) { i.geometry.max_block = 0; }, Status::invalid_geometry},
    {"max block above 2^20", [](Inputs& i) { i.geometry.max_block = (1u << 20) + 1; },
     Status::invalid_geometry},
    {"first frame after a hop", [](Inputs& i) { i.geometry.first_frame = 513; },
     Status::invalid_geometry},
    // Controls.
    {"sharpness above 1", [](Inputs& i) { i.controls.sharpness = 1.01f; },
     Status::invalid_controls},
    {"selectivity NaN", [](Inputs& i) { i.controls.selectivity = kNan; }, Status::invalid_controls},
    {"link negative", [](Inputs& i) { i.controls.link = -0.1f; }, Status::invalid_controls},
    {"amount 1 above 1", [](Inputs& i) { i.controls.amount[1] = 2.0f; }, Status::invalid_controls},
    {"mix NaN", [](Inputs& i) { i.controls.mix = kNan; }, Status::invalid_controls},
    {"detection gain negative", [](Inputs& i) { i.controls.detection_gain = -1.0f; },
     Status::invalid_controls},
    {"input gain infinite", [](Inputs& i) { i.controls.input_gain = kInf; },
     Status::invalid_controls},
    {"attack 0", [](Inputs& i) { i.controls.attack = 0.0f; }, Status::invalid_controls},
    {"release infinite", [](Inputs& i) { i.controls.release = kInf; }, Status::invalid_controls},
    {"output gain 0", [](Inputs& i) { i.controls.output_gain = 0.0f; }, Status::invalid_controls},
    {"mode 2", [](Inputs& i) { i.controls.mode = 2; }, Status::invalid_controls},
    // Nodes.
    {"type 17", [](Inputs& i) { i.nodes[5].type = static_cast<curves::InternalType>(17); },
     Status::invalid_nodes},
    {"frequency 0", [](Inputs& i) { i.nodes[0].frequency = 0.0f; }, Status::invalid_nodes},
    {"gain NaN", [](Inputs& i) { i.nodes[2].gain_db = kNan; }, Status::invalid_nodes},
    {"q negative", [](Inputs& i) { i.nodes[3].q = -1.0f; }, Status::invalid_nodes},
    {"balance above 1", [](Inputs& i) { i.nodes[4].balance = 1.5f; }, Status::invalid_nodes},
    // Correction input.
    {"correction short", [](Inputs& i) { i.correction.pop_back(); },
     Status::invalid_correction_input},
    {"correction long", [](Inputs& i) { i.correction.push_back(0.0f); },
     Status::invalid_correction_input},
    {"correction NaN", [](Inputs& i) { i.correction[7] = kNan; }, Status::invalid_correction_input},
    // The first failing group wins.
    {"geometry before controls",
     [](Inputs& i) {
       // Two groups are broken at once here, and the status must be that of the earlier one. The
       // two cases after this do the same for the later groups.
       i.geometry.channels = 0;
       i.controls.mode = 5;
     },
     Status::invalid_geometry},
    {"controls before nodes",
     [](Inputs& i) {
       i.controls.attack = -1.0f;
       i.nodes[0].q = 0.0f;
     },
     Status::invalid_controls},
    {"nodes before correction",
     [](Inputs& i) {
       i.nodes[0].q = 0.0f;
       i.correction.clear();
     },
     Status::invalid_nodes},
};

TEST(EngineAssetsValidationTest, EachGroupHasItsStatusAndPrepareKeepsThePreviousState) {
  const Inputs good;
  EngineAssets assets;
  ASSERT_EQ(assets.prepare(good.geometry, good.controls, good.nodes, good.correction), Status::ok);
  // A refused prepare must leave this pointer unchanged, so it is compared after every case.
  const State* prepared = assets.state();

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Built anew on each pass, so the damage of one case cannot carry over into the next.
    Inputs inputs;
    c.spoil(inputs);
    EXPECT_EQ(
        EngineAssets::validate(inputs.geometry, inputs.controls, inputs.nodes, inputs.correction),
        c.expected);
    EXPECT_EQ(assets.prepare(inputs.geometry, inputs.controls, inputs.nodes, inputs.correction),
              c.expected);
    EXPECT_EQ(assets.state(), prepared);
  }
}

// rebuild takes no geometry, so the length of the correction is checked against the one stored by
// prepare. The final check passes 4097 angles, which would fit a transform of 8192 points but not
// the stored 4096.
TEST(EngineAssetsValidationTest, RebuildChecksAgainstTheStoredGeometry) {
  const Inputs good;
  EngineAssets assets;
  ASSERT_EQ(assets.prepare(good.geometry, good.controls, good.nodes, good.correction), Status::ok);
  for (const Case& c : kCases) {
    Inputs inputs;
    c.spoil(inputs);
    // Geometry cases cannot be expressed through rebuild and are skipped, including the one that
    // spoils the controls too. The other two ordering cases still run.
    if (c.expected == Status::invalid_geometry) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(assets.rebuild(inputs.controls, inputs.nodes, inputs.correction), c.expected);
  }
  // A correction sized for another geometry is refused.
  EXPECT_EQ(assets.rebuild(good.controls, good.nodes, std::vector<float>(4097, 0.0f)),
            Status::invalid_correction_input);
}

// The counterpart of the table: values exactly on a limit must pass. A zero detection or input
// gain is allowed, while the table refuses zero for attack and output gain.
TEST(EngineAssetsValidationTest, LimitsAndNegativeZeroAreAccepted) {
  Inputs i;
  // Negative zero compares equal to zero, so a test for values below 0 lets it through, although
  // -0.1 is refused.
  i.controls.link = -0.0f;
  i.controls.detection_gain = 0.0f;
  i.controls.input_gain = -0.0f;
  i.controls.amount = {0.0f, 1.0f};
  i.nodes[0].balance = 0.0f;
  i.nodes[5].balance = 1.0f;
  i.nodes[2].type = curves::InternalType::LowPass;
  // The first frame may be as late as one full hop, 512; the table refuses 513.
  i.geometry.first_frame = i.geometry.hop;
  EXPECT_EQ(EngineAssets::validate(i.geometry, i.controls, i.nodes, i.correction), Status::ok);
}

}  // namespace
}  // namespace orq::qelm::engine_assets
