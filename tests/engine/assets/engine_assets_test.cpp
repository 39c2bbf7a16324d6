/*
 * Checks that EngineAssets turns a geometry, controls, nodes and correction angles into the tables
 * the audio core reads, and that a refused change leaves the earlier tables in use. Most tests go
 * through a fixture whose prepare supplies zero angles of the right length and keeps them for
 * later rebuild calls. A prepare must succeed before the tables can be read or rebuilt; rebuild
 * then takes new controls, nodes and angles but keeps the geometry. Where results must be exact, a
 * second EngineAssets prepared from the same inputs serves as the reference. The last tests call
 * the static build on caller-owned buffers and count allocations during a rebuild.
 */
#include "engine/assets/engine_assets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/assets/test_factory_settings.h"
#include "engine/composite/prepared_audio_core.h"
#include "support/allocation_counter.h"

namespace orq::qelm::engine_assets {
namespace {

using test_engine::factory_controls;
using test_engine::factory_geometry;
using test_engine::factory_nodes;
using test_engine::zero_correction_input;

template <typename T>
std::vector<T> to_vector(std::span<const T> s) {
  return {s.begin(), s.end()};
}

// Compares field by field with exact float equality, so a NaN on either side counts as a
// difference. Checking the sizes first keeps the index valid for both spans.
bool same_coefficients(std::span<const primitives::SpatialCoefficient> a,
                       std::span<const primitives::SpatialCoefficient> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t j = 0; j < a.size(); ++j) {
    if (a[j].b0 != b[j].b0 || a[j].a1 != b[j].a1) return false;
  }
  return true;
}

// Every table of two sets, compared exactly.
void expect_same_tables(const Buffers& a, const Buffers& b) {
  EXPECT_EQ(a.analysis_window, b.analysis_window);
  EXPECT_EQ(a.full_window, b.full_window);
  EXPECT_EQ(a.response_window, b.response_window);
  EXPECT_EQ(a.attack, b.attack);
  EXPECT_EQ(a.release, b.release);
  EXPECT_EQ(a.base_profile, b.base_profile);
  EXPECT_EQ(a.exponents, b.exponents);
  EXPECT_EQ(a.frequency_exponents, b.frequency_exponents);
  EXPECT_EQ(a.frequency_axis, b.frequency_axis);
  EXPECT_EQ(a.correction_input, b.correction_input);
  EXPECT_EQ(a.correction, b.correction);
  EXPECT_TRUE(same_coefficients(a.peak_coefficients, b.peak_coefficients));
  EXPECT_TRUE(same_coefficients(a.background_coefficients, b.background_coefficients));
  EXPECT_EQ(a.magnitudes, b.magnitudes);
  EXPECT_EQ(a.sensitivity, b.sensitivity);
  for (std::size_t k = 0; k < kCurveCount; ++k) {
    EXPECT_EQ(a.curves[k].stageCount, b.curves[k].stageCount) << k;
    // Runs over all kMaxStages slots, beyond stageCount too, so values left over from a longer
    // earlier curve show up as a difference.
    for (std::size_t j = 0; j < curves::kMaxStages; ++j) {
      EXPECT_EQ(a.curves[k].stages[j].b0, b.curves[k].stages[j].b0);
      EXPECT_EQ(a.curves[k].stages[j].a2, b.curves[k].stages[j].a2);
    }
  }
  EXPECT_EQ(a.output_scale, b.output_scale);
}

// Index of the axis point nearest to a frequency.
std::size_t point_at(const Buffers& b, float hz) {
  std::size_t best = 0;
  for (std::size_t j = 0; j < b.frequency_axis.size(); ++j) {
    // The strict comparison keeps the lower index when two points are equally near. An empty axis
    // returns 0, which is then no valid index.
    if (std::abs(b.frequency_axis[j] - hz) < std::abs(b.frequency_axis[best] - hz)) best = j;
  }
  return best;
}

// Each test gets its own unprepared EngineAssets.
class EngineAssetsTest : public ::testing::Test {
 protected:
  Status prepare(const Geometry& g, const PhysicalControls& c, const Nodes& n) {
    // Kept as a member so that a test can pass the same angles to rebuild, whose length must fit
    // the geometry of the last prepare.
    correction_ = zero_correction_input(g);
    return assets_.prepare(g, c, n, correction_);
  }
  // Needs a successful prepare first, since state() is null until then. The reference shows later
  // rebuilds, so a test that compares old and new contents must copy the table.
  const Buffers& active() const { return assets_.state()->active; }

  EngineAssets assets_;
  std::vector<float> correction_;
};

TEST_F(EngineAssetsTest, FactorySettingsAt48kHzGiveTheCoreItsTables) {
  const Geometry g = factory_geometry();
  ASSERT_EQ(prepare(g, factory_controls(), factory_nodes()), Status::ok);
  ASSERT_TRUE(assets_.prepared());
  EXPECT_EQ(assets_.state()->geometry, g);
  EXPECT_EQ(assets_.state()->controls.detection_gain, factory_controls().detection_gain);
  // The overlap is 2048 / 512 = 4, so the scale is 2 / 4 = 0.5.
  EXPECT_FLOAT_EQ(active().output_scale, 0.5f);  // the window is summed in float

  // Periodic Hann of 2048 points.
  const std::vector<float>& w = active().analysis_window;
  ASSERT_EQ(w.size(), 2048u);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1024], 1.0f);
  // A periodic window leaves out the closing zero: w[1] pairs with w[2047], and w[0] has no
  // partner within the array. The loop therefore starts at 1.
  for (std::size_t i = 1; i < w.size(); ++i) EXPECT_EQ(w[i], w[w.size() - i]);

  // The response window starts at 1 and falls monotonically toward 0 over N/2 points.
  const std::vector<float>& response = active().response_window;
  ASSERT_EQ(response.size(), 2048u);
  EXPECT_EQ(response[0], 1.0f);
  for (std::size_t i = 1; i < response.size(); ++i) EXPECT_LT(response[i], response[i - 1]);
  EXPECT_GT(response.back(), 0.0f);
  EXPECT_LT(response.back(), 1e-5f);

  const composite::Assets views = assets_.assets();
  // Equal addresses prove that the views point into the active tables and are not copies, so they
  // are usable only as long as those buffers live.
  EXPECT_EQ(views.analysis_window.data(), w.data());
  EXPECT_EQ(views.response_window.data(), response.data());
  EXPECT_TRUE(views.synthesis_window.empty());
  EXPECT_EQ(views.masks.peak_coefficients.data(), active().peak_coefficients.data());
  EXPECT_EQ(views.masks.sensitivity[1].data(), active().sensitivity[1].data());
  EXPECT_EQ(views.masks.attack.data(), assets_.masks().attack.data());
  // A transform of 4096 points has 4096 / 2 + 1 = 2049 bins, counting both 0 Hz and half the
  // sample rate.
  EXPECT_EQ(views.masks.correction.size(), 2049u);
  EXPECT_TRUE(composite::PreparedAudioCore::valid_masks(views.masks, 2049, 2));

  // Attack and release are the coefficients of the temporal table.
  for (std::size_t j = 0; j < active().temporal.size(); ++j) {
    EXPECT_EQ(active().attack[j], active().temporal[j].attack_coefficient);
    EXPECT_EQ(active().release[j], active().temporal[j].release_coefficient);
  }
  // The correction of zero angles rises from 0 at 0 Hz.
  EXPECT_EQ(active().correction[0], 0.0f);
  EXPECT_GT(active().correction[point_at(active(), 4000.0f)],
            active().correction[point_at(active(), 1000.0f)]);
}

TEST_F(EngineAssetsTest, OutputScaleIsTwoOverTheOverlap) {
  // The third geometry argument picks the overlap: 0 to 3 give 2, 4, 8 and 16, so the scale runs
  // from 2 / 2 = 1 down to 2 / 16 = 0.125.
  const float expected[4] = {1.0f, 0.5f, 0.25f, 0.125f};
  for (int r = 0; r < 4; ++r) {
    ASSERT_EQ(prepare(factory_geometry(48000.0, 0, r), factory_controls(), factory_nodes()),
              Status::ok);
    EXPECT_FLOAT_EQ(active().output_scale, expected[r]) << r;
  }
}

TEST_F(EngineAssetsTest, EverySupportedGeometryBuildsTablesTheCoreAccepts) {
  // Four rates times three transform sizes give twelve geometries, each in mono and at the highest
  // overlap used in these tests. The core's own valid_masks is the judge, with the bin count
  // derived from each transform size.
  for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, k " << k);
      const Geometry g = factory_geometry(rate, k, 3, 1);
      ASSERT_EQ(prepare(g, factory_controls(), factory_nodes()), Status::ok);
      EXPECT_TRUE(composite::PreparedAudioCore::valid_masks(assets_.masks(), g.fft_size / 2 + 1,
                                                            g.channels));
    }
  }
}

// Covers both ways to fail: a geometry refused by validation, and inputs that pass validation but
// fail while the tables are being built. Neither may replace the state, its address or its
// contents.
TEST_F(EngineAssetsTest, FailedPreparationKeepsThePreviousState) {
  ASSERT_EQ(prepare(factory_geometry(), factory_controls(), factory_nodes()), Status::ok);
  const State* before = assets_.state();
  // A copy, because a reference into the active tables would compare the table with itself at the
  // end.
  const std::vector<float> sensitivity = active().sensitivity[0];

  Geometry bad = factory_geometry(96000.0, 2, 3);
  bad.overlap = 8;  // not window / hop
  EXPECT_EQ(prepare(bad, factory_controls(), factory_nodes()), Status::invalid_geometry);
  Nodes loud = factory_nodes();
  loud[2].gain_db = 1000.0f;  // valid, but the bell's coefficients overflow
  EXPECT_EQ(prepare(factory_geometry(), factory_controls(), loud), Status::build_failed);

  EXPECT_EQ(assets_.state(), before);
  EXPECT_EQ(assets_.state()->geometry, factory_geometry());
  EXPECT_EQ(active().sensitivity[0], sensitivity);
}

// Holders of earlier views depend on the addresses staying put across a rebuild. The test changes
// controls, nodes and angles together, then compares with a fresh preparation to show that no
// table kept an old value.
TEST_F(EngineAssetsTest, RebuildRefreshesTheTablesInPlace) {
  ASSERT_EQ(prepare(factory_geometry(), factory_controls(), factory_nodes()), Status::ok);
  const composite::Masks before = assets_.masks();
  const std::vector<float> old_sensitivity = active().sensitivity[0];

  PhysicalControls controls = factory_controls();
  controls.sharpness = 0.9f;
  controls.release = 300.0f;
  controls.mode = 1;
  Nodes nodes = factory_nodes();
  nodes[2] = {true, curves::InternalType::BandShelf, 3000.0f, -9.0f, 2.0f, 0.2f};
  nodes[5].enabled = false;
  // Angles other than zero make the correction tables change as well.
  std::vector<float> omegas(2049, 0.5f);
  ASSERT_EQ(assets_.rebuild(controls, nodes, omegas), Status::ok);

  // Same addresses, new contents, identical to a fresh preparation with the new inputs.
  const composite::Masks after = assets_.masks();
  EXPECT_EQ(after.peak_coefficients.data(), before.peak_coefficients.data());
  EXPECT_EQ(after.sensitivity[0].data(), before.sensitivity[0].data());
  EXPECT_NE(active().sensitivity[0], old_sensitivity);
  EXPECT_EQ(assets_.state()->controls.release, 300.0f);
  EXPECT_EQ(assets_.state()->nodes[2].type, curves::InternalType::BandShelf);

  EngineAssets fresh;
  ASSERT_EQ(fresh.prepare(factory_geometry(), controls, nodes, omegas), Status::ok);
  expect_same_tables(active(), fresh.state()->active);
}

TEST_F(EngineAssetsTest, FailedRebuildKeepsTheActiveTables) {
  std::vector<float> correction(2049, 0.0f);
  // These inputs are valid, so the status comes only from the missing prepare: a rebuild has no
  // stored geometry to work with.
  EXPECT_EQ(assets_.rebuild(factory_controls(), factory_nodes(), correction), Status::not_prepared);
  ASSERT_EQ(prepare(factory_geometry(), factory_controls(), factory_nodes()), Status::ok);
  EngineAssets reference;
  ASSERT_EQ(reference.prepare(factory_geometry(), factory_controls(), factory_nodes(), correction),
            Status::ok);

  Nodes zero_q = factory_nodes();
  // A zero Q is caught by validation, before any table is computed.
  zero_q[1].q = 0.0f;
  EXPECT_EQ(assets_.rebuild(factory_controls(), zero_q, correction), Status::invalid_nodes);
  Nodes overflowing = factory_nodes();
  overflowing[3].gain_db = 1000.0f;
  PhysicalControls sharper = factory_controls();
  // A valid sharpness change travels with the overflowing node. It must be dropped along with it,
  // so neither the tables nor the stored controls may show 1.0.
  sharper.sharpness = 1.0f;
  EXPECT_EQ(assets_.rebuild(sharper, overflowing, correction), Status::build_failed);

  expect_same_tables(active(), reference.state()->active);
  EXPECT_EQ(assets_.state()->controls.sharpness, factory_controls().sharpness);
  EXPECT_EQ(assets_.state()->nodes[3].gain_db, factory_nodes()[3].gain_db);
}

// A rebuild recomputes only what a change touches; after any sequence of changes, including a
// refused build in between, the tables equal a fresh preparation with the same inputs.
TEST_F(EngineAssetsTest, IncrementalRebuildsMatchAFreshPreparation) {
  const Geometry g = factory_geometry(96000.0, 1, 2);
  ASSERT_EQ(prepare(g, factory_controls(), factory_nodes()), Status::ok);
  PhysicalControls controls = factory_controls();
  Nodes nodes = factory_nodes();
  std::vector<float> correction = zero_correction_input(g);
  struct Step {
    const char* name;
    // A plain function pointer is enough because none of the lambdas captures anything. Each one
    // edits copies of the last accepted inputs.
    void (*apply)(PhysicalControls&, Nodes&, std::vector<float>&);
    Status expected;
  };
  const Step steps[] = {
      {"band 2 frequency", [](PhysicalControls&, Nodes& n, std::vector<float>&) {
         n[2].frequency = 3100.0f;
       }, Status::ok},
      {"refused: band 3 gain overflows", [](PhysicalControls&, Nodes& n, std::vector<float>&) {
         n[3].gain_db = 1000.0f;
       }, Status::build_failed},
      {"band 3 back, band 1 gain and q", [](PhysicalControls&, Nodes& n, std::vector<float>&) {
         // The refused 1000 dB never reached the accepted inputs, so this step builds on the band
         // 2 change alone.
         n[3].gain_db = 6.0f;
         n[1].gain_db = -4.0f;
         n[1].q = 2.5f;
       }, Status::ok},
      {"low cut off", [](PhysicalControls&, Nodes& n, std::vector<float>&) {
         n[0].enabled = false;
       }, Status::ok},
      {"high cut type", [](PhysicalControls&, Nodes& n, std::vector<float>&) {
         n[5].type = curves::InternalType::HighCut24;
       }, Status::ok},
      {"balance only", [](PhysicalControls&, Nodes& n, std::vector<float>&) {
         n[4].balance = 0.1f;
       }, Status::ok},
      {"hard mode", [](PhysicalControls& c, Nodes&, std::vector<float>&) { c.mode = 1; },
       Status::ok},
      {"attack and selectivity", [](PhysicalControls& c, Nodes&, std::vector<float>&) {
         c.attack = 3.0f;
         c.selectivity = 0.8f;
       }, Status::ok},
      {"correction angles", [](PhysicalControls&, Nodes&, std::vector<float>& a) {
         // Repeats the angles 0 to 0.006 in steps of 0.001, so neighbouring points differ and a
         // table that was not recomputed would stand out.
         for (std::size_t j = 0; j < a.size(); ++j) a[j] = 0.001f * static_cast<float>(j % 7);
       }, Status::ok},
      {"nothing", [](PhysicalControls&, Nodes&, std::vector<float>&) {}, Status::ok},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    PhysicalControls c = controls;
    Nodes n = nodes;
    std::vector<float> a = correction;
    step.apply(c, n, a);
    ASSERT_EQ(assets_.rebuild(c, n, a), step.expected);
    // Inputs move on only when the step was accepted. After a refused step the reference is
    // therefore built from the previous inputs, which is what the active tables must still hold.
    if (step.expected == Status::ok) controls = c, nodes = n, correction = a;
    EngineAssets fresh;
    ASSERT_EQ(fresh.prepare(g, controls, nodes, correction), Status::ok);
    expect_same_tables(active(), fresh.state()->active);
    // The spare set must match too, after refused steps as well. Values of a refused build left in
    // it would show up here.
    expect_same_tables(assets_.state()->spare, fresh.state()->active);
  }
}

// A disabled node has magnitude 1 at every bin, so it leaves the sensitivity unchanged. What shape
// remains comes from the built-in bell, which must stand at least 1.3 times higher near 4 kHz than
// near 1 kHz and 15 kHz.
TEST_F(EngineAssetsTest, DisabledNodesAreFlatAndTheBuiltInBellStillShapesTheSensitivity) {
  Nodes nodes = factory_nodes();
  for (NodeControls& node : nodes) node.enabled = false;
  ASSERT_EQ(prepare(factory_geometry(), factory_controls(), nodes), Status::ok);
  for (std::size_t k = 0; k < kNodeCount; ++k) {
    EXPECT_EQ(active().magnitudes[k], std::vector<float>(2049, 1.0f)) << k;
  }
  // Copied on purpose: the rebuild below rewrites the table in place, and a reference would then
  // compare the new values with themselves.
  const std::vector<float> s = active().sensitivity[0];
  EXPECT_GT(s[point_at(active(), 4000.0f)], 1.3f * s[point_at(active(), 1000.0f)]);
  EXPECT_GT(s[point_at(active(), 4000.0f)], 1.3f * s[point_at(active(), 15000.0f)]);
  // All nodes off still differ from a single bell at the 1 kHz node position.
  nodes[1].enabled = true;
  nodes[1].gain_db = 12.0f;
  ASSERT_EQ(assets_.rebuild(factory_controls(), nodes, correction_), Status::ok);
  EXPECT_GT(active().sensitivity[0][point_at(active(), 1000.0f)], s[point_at(active(), 1000.0f)]);
}

TEST_F(EngineAssetsTest, BalanceSplitsTheSidesInStereoAndIsIgnoredInMono) {
  Nodes right_only = factory_nodes();
  right_only[3].gain_db = 12.0f;
  right_only[3].balance = 1.0f;  // the 5 kHz bell acts on side 1 only
  // Bin 2048 lies at 24000 Hz, so 5 kHz falls on 2048 * 5000 / 24000 = 426.67, cut to 426 by the
  // integer division. That bin is at about 4992 Hz, close enough to the bell's centre.
  const std::size_t at5k = 2048 * 5000 / 24000;

  ASSERT_EQ(prepare(factory_geometry(48000.0, 0, 1, 2), factory_controls(), right_only),
            Status::ok);
  EXPECT_GT(active().sensitivity[1][at5k], 1.5f * active().sensitivity[0][at5k]);

  ASSERT_EQ(prepare(factory_geometry(48000.0, 0, 1, 1), factory_controls(), right_only),
            Status::ok);
  // The mono geometry still fills both sides, with equal tables, even though balance is at its
  // extreme.
  EXPECT_EQ(active().sensitivity[0], active().sensitivity[1]);
  const std::vector<float> mono = active().sensitivity[0];
  Nodes centred = right_only;
  // Moving balance from 1 to 0.5 must leave the mono table exactly as it was, which shows that
  // balance is ignored and not merely averaged.
  centred[3].balance = 0.5f;
  ASSERT_EQ(assets_.rebuild(factory_controls(), centred, correction_), Status::ok);
  EXPECT_EQ(active().sensitivity[0], mono);
}

// At selectivity 0 the exponents are the base profile itself, bit for bit, running from 0.5 at the
// first bin to 0.8 at the last. At 1 each bin reaches 0.8, so only the lower bins have far to
// move.
TEST_F(EngineAssetsTest, SelectivityMovesTheExponentsFromTheProfileToAFlat08) {
  PhysicalControls c = factory_controls();
  c.selectivity = 0.0f;
  ASSERT_EQ(prepare(factory_geometry(), c, factory_nodes()), Status::ok);
  EXPECT_EQ(active().exponents, active().base_profile);
  EXPECT_NEAR(active().exponents.front(), 0.5f, 1e-6f);
  EXPECT_NEAR(active().exponents.back(), 0.8f, 1e-6f);

  c.selectivity = 1.0f;
  ASSERT_EQ(assets_.rebuild(c, factory_nodes(), correction_), Status::ok);
  for (const float e : active().exponents) EXPECT_NEAR(e, 0.8f, 1e-6f);
}

TEST_F(EngineAssetsTest, CorrectionInputIsCopiedAndUsedAsTheBellAngles) {
  ASSERT_EQ(prepare(factory_geometry(), factory_controls(), factory_nodes()), Status::ok);
  const std::vector<float> flat = active().correction;
  std::vector<float> omegas(2049);
  for (std::size_t j = 0; j < omegas.size(); ++j) {
    // The angles rise evenly from 0 and stay below pi: the last one, at j = 2048, is about
    // 3.14006.
    omegas[j] = 3.14159265f * static_cast<float>(j) / 2049.0f;
  }
  ASSERT_EQ(assets_.rebuild(factory_controls(), factory_nodes(), omegas), Status::ok);
  // The tables keep their own copy of the angles, so the caller's vector need not outlive the
  // call.
  EXPECT_EQ(active().correction_input, omegas);
  EXPECT_NE(active().correction, flat);
}

// Before any prepare, state() is null, yet assets() and masks() may be called and return empty
// views.
TEST_F(EngineAssetsTest, ViewsAreEmptyBeforePreparation) {
  EXPECT_FALSE(assets_.prepared());
  EXPECT_EQ(assets_.state(), nullptr);
  const composite::Assets views = assets_.assets();
  EXPECT_TRUE(views.analysis_window.empty());
  EXPECT_TRUE(views.response_window.empty());
  EXPECT_TRUE(views.masks.peak_coefficients.empty());
  EXPECT_TRUE(assets_.masks().sensitivity[0].empty());
  EXPECT_TRUE(assets_.masks().sensitivity[1].empty());
}

// build writes into buffers it is given and does not size them. Both unallocated buffers and
// buffers allocated for another transform size are refused; allocate with the same geometry must
// come first.
TEST(EngineAssetsBuildTest, BuildRefusesBuffersNotSizedForTheGeometry) {
  const Geometry g = factory_geometry();
  const std::vector<float> correction = zero_correction_input(g);
  Buffers unsized;
  EXPECT_EQ(EngineAssets::build(g, factory_controls(), factory_nodes(), correction, unsized),
            Status::build_failed);
  Buffers other;
  other.allocate(factory_geometry(48000.0, 1));
  EXPECT_EQ(EngineAssets::build(g, factory_controls(), factory_nodes(), correction, other),
            Status::build_failed);
  Buffers sized;
  sized.allocate(g);
  EXPECT_EQ(EngineAssets::build(g, factory_controls(), factory_nodes(), correction, sized),
            Status::ok);
}

TEST(EngineAssetsAllocationTest, RebuildAllocatesNothing) {
  const Geometry g = factory_geometry(96000.0, 2, 3);
  const std::vector<float> correction = zero_correction_input(g);
  EngineAssets assets;
  ASSERT_EQ(assets.prepare(g, factory_controls(), factory_nodes(), correction), Status::ok);
  PhysicalControls controls = factory_controls();
  controls.mode = 1;
  Nodes nodes = factory_nodes();
  nodes[4].frequency = 9000.0f;
  nodes[0].q = 0.0f;  // a refused rebuild must not allocate either

  // Counting starts here, after the inputs and the first prepare have done their allocating.
  // Anything added between this line and the two counts must not allocate itself.
  const test::AllocationScope scope;
  EXPECT_EQ(assets.rebuild(controls, nodes, correction), Status::invalid_nodes);
  // Repairing the Q makes the second rebuild succeed, so the zero counts cover a full rebuild as
  // well as a refused one.
  nodes[0].q = 0.707f;
  EXPECT_EQ(assets.rebuild(controls, nodes, correction), Status::ok);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.deallocations(), 0u);
}

}  // namespace
}  // namespace orq::qelm::engine_assets
