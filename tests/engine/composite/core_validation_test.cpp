// Status codes and check order of the prepared audio core.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "engine/composite/engine_harness.h"

namespace orq::qelm::composite {
namespace {

using test_engine::Engine;
using test_engine::Signal;
using test_engine::Signals;
namespace stream = spectral::stream;

// NaN compares false with everything, so a check written as "refuse if below 0 or above 1" would
// let it through. The cases that use it hold the validators to conditions a value must satisfy,
// not ones it must avoid.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A prepared factory engine whose configuration, masks and windows the cases spoil.
class CoreValidationTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so no case runs on a half-filled
  // engine. The prepare call is also what fills `engine_.configuration` and the masks and windows
  // the cases copy.
  void SetUp() override { ASSERT_EQ(engine_.prepare(), Status::ok); }
  // GoogleTest builds a new fixture for each test, so changes never reach another test.
  // Configurations copied from it still carry a display context pointing into this engine, and
  // mask or window views refer to its assets, so it has to outlive both.
  Engine engine_;
};

// Checks the static validator without preparing a core. Each case edits its own copy of the
// factory configuration and names the status expected for it.
TEST_F(CoreValidationTest, ConfigurationFieldsOutOfRangeAreInvalid) {
  struct Case {
    const char* name;
    std::function<void(Configuration&)> spoil;
    Status expected;
  };
  // The cases build on N = 4096, window 2048, hop 512 and overlap 4. With hop 500, 2048 / 500
  // truncates to 4 and still equals the overlap, so only a remainder check can refuse it. The
  // rates 1e-300 and 1e300 are positive finite doubles, but divided by the hop they leave the
  // range of a float. The last four cases sit on an accepted limit or omit the optional display.
  const Case cases[] = {
      {"magnitude operator null", [](Configuration& c) { c.operators.magnitude = nullptr; },
       Status::missing_operator},
      {"accumulate operator null",
       [](Configuration& c) { c.operators.temporal_accumulate = nullptr; },
       Status::missing_operator},
      {"operator before ranges",
       [](Configuration& c) {
         // Two faults at once: the missing operator has to be reported although five channels are
         // out of range as well, which fixes the order of the two checks.
         c.operators.magnitude = nullptr;
         c.channels = 5;
       },
       Status::missing_operator},
      {"no channel", [](Configuration& c) { c.channels = 0; }, Status::invalid_configuration},
      {"three channels", [](Configuration& c) { c.channels = 3; }, Status::invalid_configuration},
      {"window 0", [](Configuration& c) { c.window_length = 0; }, Status::invalid_configuration},
      {"window above N/2",
       [](Configuration& c) {
         // The hop grows along with the window, so 4096 / 1024 is still the overlap of 4. What
         // remains wrong is the window exceeding half of N, 4096 / 2 = 2048.
         c.window_length = 4096;
         c.hop = 1024;
       },
       Status::invalid_configuration},
      {"N not a power of two", [](Configuration& c) { c.fft_size = 6144; },
       Status::invalid_configuration},
      {"N too large", [](Configuration& c) { c.fft_size = 262144; }, Status::invalid_configuration},
      {"hop 0", [](Configuration& c) { c.hop = 0; }, Status::invalid_configuration},
      {"hop above window", [](Configuration& c) { c.hop = 4096; }, Status::invalid_configuration},
      {"window not a multiple of hop", [](Configuration& c) { c.hop = 500; },
       Status::invalid_configuration},
      {"max block 0", [](Configuration& c) { c.max_block = 0; }, Status::invalid_configuration},
      {"max block above 2^20", [](Configuration& c) { c.max_block = (1u << 20) + 1; },
       Status::invalid_configuration},
      {"output scale 0", [](Configuration& c) { c.output_scale = 0.0f; },
       Status::invalid_configuration},
      {"output scale NaN", [](Configuration& c) { c.output_scale = kNan; },
       Status::invalid_configuration},
      {"output scale infinite", [](Configuration& c) { c.output_scale = kInf; },
       Status::invalid_configuration},
      {"window count 3", [](Configuration& c) { c.window_count = 3; },
       Status::invalid_configuration},
      {"first frame after a hop", [](Configuration& c) { c.first_frame = 513; },
       Status::invalid_configuration},
      {"rate 0", [](Configuration& c) { c.sample_rate = 0.0; }, Status::invalid_configuration},
      {"rate NaN", [](Configuration& c) { c.sample_rate = std::nan(""); },
       Status::invalid_configuration},
      {"overlap not window / hop", [](Configuration& c) { c.overlap = 8; },
       Status::invalid_configuration},
      {"overlap 65",
       [](Configuration& c) {
         // 2080 / 32 = 65 agrees with the overlap, and 2080 is below 8192 / 2 = 4096, so neither
         // the ratio rule nor the window limit accounts for the refusal.
         c.fft_size = 8192;
         c.window_length = 2080;
         c.hop = 32;
         c.overlap = 65;
       },
       Status::invalid_configuration},
      {"blur passes 65", [](Configuration& c) { c.blur_passes = 65; },
       Status::invalid_configuration},
      {"frame rate below 2^-150", [](Configuration& c) { c.sample_rate = 1e-300; },
       Status::invalid_configuration},
      {"frame rate overflows a float", [](Configuration& c) { c.sample_rate = 1e300; },
       Status::invalid_configuration},
      {"first frame at a hop", [](Configuration& c) { c.first_frame = 512; }, Status::ok},
      {"blur passes 64", [](Configuration& c) { c.blur_passes = 64; }, Status::ok},
      {"max block 2^20", [](Configuration& c) { c.max_block = 1u << 20; }, Status::ok},
      {"no display", [](Configuration& c) { c.display = nullptr; }, Status::ok},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure reported in this iteration; the assertion line alone is
    // the same for the whole table.
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one spoiled field from leaking into the next.
    Configuration configuration = engine_.configuration;
    c.spoil(configuration);
    EXPECT_EQ(PreparedAudioCore::validate_configuration(configuration), c.expected);
  }
}

TEST_F(CoreValidationTest, ParametersOutOfRangeAreInvalid) {
  struct Case {
    const char* name;
    std::function<void(Parameters&)> spoil;
    // Validity depends on the channel count, because the amount of an unused channel is not
    // checked: `amount[1]` = 1.1 is refused for two channels and accepted for one.
    std::uint64_t channels;
    bool valid;
  };
  const Case cases[] = {
      {"mode 2", [](Parameters& p) { p.mode = 2; }, 2, false},
      {"selectivity NaN", [](Parameters& p) { p.selectivity = kNan; }, 2, false},
      {"selectivity above 1", [](Parameters& p) { p.selectivity = 1.5f; }, 2, false},
      {"link negative", [](Parameters& p) { p.link = -0.5f; }, 2, false},
      {"detection gain infinite", [](Parameters& p) { p.detection_gain = kInf; }, 2, false},
      {"input gain negative", [](Parameters& p) { p.input_gain = -1.0f; }, 2, false},
      {"amount 0 above 1", [](Parameters& p) { p.amount[0] = 1.1f; }, 1, false},
      {"amount 1 above 1 in stereo", [](Parameters& p) { p.amount[1] = 1.1f; }, 2, false},
      {"amount 1 above 1 in mono", [](Parameters& p) { p.amount[1] = 1.1f; }, 1, true},
      {"mix negative", [](Parameters& p) { p.mix = -0.1f; }, 2, false},
      {"mix NaN", [](Parameters& p) { p.mix = kNan; }, 2, false},
      {"output gain 0", [](Parameters& p) { p.output_gain = 0.0f; }, 2, false},
      {"output gain infinite", [](Parameters& p) { p.output_gain = kInf; }, 2, false},
      {"negative zeros",
       [](Parameters& p) {
         // Negative zero compares equal to zero, so it meets a lower limit of 0. A test of the
         // sign bit would wrongly refuse these three values.
         p.link = -0.0f;
         p.detection_gain = -0.0f;
         p.mix = -0.0f;
       },
       2, true},
      {"delta and bypass",
       [](Parameters& p) {
         // The two flags do not exclude each other, so setting both has to stay valid.
         p.delta = true;
         p.bypass = true;
       },
       2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parameters p = engine_.parameters();
    c.spoil(p);
    EXPECT_EQ(PreparedAudioCore::valid_parameters(p, c.channels), c.valid);
  }
}

TEST_F(CoreValidationTest, MasksOutOfRangeAreInvalid) {
  const Masks good = engine_.assets.masks();
  // The edits need a writable table, and copying keeps the factory coefficients intact for the
  // later cases.
  std::vector<primitives::SpatialCoefficient> coefficients(good.peak_coefficients.begin(),
                                                           good.peak_coefficients.end());
  // One value for each bin of N = 4096, which gives 4096 / 2 + 1 = 2049. Cases overwrite a single
  // element, so one bad bin must be enough to refuse the whole mask.
  std::vector<float> values(2049, 0.5f);
  // One value short of the 2049 bins, while each value in it is the same 0.5 as in the full
  // vector.
  std::vector<float> short_values(2048, 0.5f);
  struct Case {
    const char* name;
    // Besides the masks, a case receives a coefficient table and a value vector of its own to
    // spoil. An edit has no effect until the case also points a mask at that storage.
    std::function<void(Masks&, std::vector<primitives::SpatialCoefficient>&, std::vector<float>&)>
        spoil;
    std::uint64_t channels;
    bool valid;
  };
  using Coefficients = std::vector<primitives::SpatialCoefficient>;
  const Case cases[] = {
      {"peak short",
       [&](Masks& m, Coefficients& c, std::vector<float>&) {
         // Drops only the last coefficient, so the length is at fault and not a value.
         m.peak_coefficients = std::span(c).first(2048);
       },
       2, false},
      {"background empty",
       [](Masks& m, Coefficients&, std::vector<float>&) { m.background_coefficients = {}; }, 2,
       false},
      {"attack short",
       [&](Masks& m, Coefficients&, std::vector<float>&) { m.attack = short_values; }, 2, false},
      {"correction empty", [](Masks& m, Coefficients&, std::vector<float>&) { m.correction = {}; },
       2, false},
      {"b0 above 1",
       [](Masks& m, Coefficients& c, std::vector<float>&) {
         c[9].b0 = 1.01f;
         m.peak_coefficients = c;
       },
       2, false},
      {"a1 positive",
       [](Masks& m, Coefficients& c, std::vector<float>&) {
         c[9].a1 = 0.01f;
         // This a1 case goes through the background table and the next two through the peak table,
         // so the range check has to cover both. Between them they step just outside -1 to 0 on
         // either side and try NaN.
         m.background_coefficients = c;
       },
       2, false},
      {"a1 below -1",
       [](Masks& m, Coefficients& c, std::vector<float>&) {
         c[9].a1 = -1.01f;
         m.peak_coefficients = c;
       },
       2, false},
      {"a1 NaN",
       [](Masks& m, Coefficients& c, std::vector<float>&) {
         c[9].a1 = kNan;
         m.peak_coefficients = c;
       },
       2, false},
      {"attack above 1",
       [](Masks& m, Coefficients&, std::vector<float>& v) {
         v[4] = 1.5f;
         m.attack = v;
       },
       2, false},
      {"release negative",
       [](Masks& m, Coefficients&, std::vector<float>& v) {
         v[4] = -0.5f;
         m.release = v;
       },
       2, false},
      {"exponent infinite",
       [](Masks& m, Coefficients&, std::vector<float>& v) {
         v[4] = kInf;
         m.exponents = v;
       },
       2, false},
      {"correction negative",
       [](Masks& m, Coefficients&, std::vector<float>& v) {
         v[4] = -1.0f;
         m.correction = v;
       },
       2, false},
      {"sensitivity 1 negative in stereo",
       [](Masks& m, Coefficients&, std::vector<float>& v) {
         v[4] = -1.0f;
         m.sensitivity[1] = v;
       },
       2, false},
      {"sensitivity 1 negative in mono",
       [](Masks& m, Coefficients&, std::vector<float>& v) {
         // The same bad data as in the stereo case before it, now accepted: with one channel the
         // second sensitivity mask is not examined, and the next case shows it may even be empty.
         v[4] = -1.0f;
         m.sensitivity[1] = v;
       },
       1, true},
      {"sensitivity 1 missing in mono",
       [](Masks& m, Coefficients&, std::vector<float>&) { m.sensitivity[1] = {}; }, 1, true},
      {"sensitivity 0 NaN",
       [](Masks& m, Coefficients&, std::vector<float>& v) {
         // Uses the first bin and the first channel, so a scan that starts at bin 1 or skips
         // channel 0 in mono would be caught.
         v[0] = kNan;
         m.sensitivity[0] = v;
       },
       1, false},
      {"factory masks", [](Masks&, Coefficients&, std::vector<float>&) {}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Masks masks = good;
    // The table and the vector are declared beside the masks because the masks may only view them;
    // they must live until `valid_masks` has returned.
    Coefficients table = coefficients;
    std::vector<float> v = values;
    c.spoil(masks, table, v);
    EXPECT_EQ(PreparedAudioCore::valid_masks(masks, 2049, c.channels), c.valid);
  }
}

// Most calls pass a second fault that belongs to a later check, so the returned status shows which
// check ran first.
TEST_F(CoreValidationTest, PrepareChecksConfigurationParametersMasksAndAssetsInThisOrder) {
  const Assets good = engine_.assets.assets();
  Configuration bad_configuration = engine_.configuration;
  // The window and hop give 2048 / 512 = 4, so an overlap of 2 contradicts them.
  bad_configuration.overlap = 2;
  Configuration no_operator = bad_configuration;
  no_operator.operators.temporal_accumulate = nullptr;
  Configuration bad_parameters = engine_.configuration;
  bad_parameters.parameters.output_gain = -1.0f;
  Assets bad_masks = good;
  bad_masks.masks.exponents = {};
  Assets bad_assets = good;
  // One sample short of the 2048-sample window.
  bad_assets.analysis_window = bad_assets.analysis_window.first(2047);

  PreparedAudioCore core;
  EXPECT_EQ(core.prepare(no_operator, bad_masks), Status::missing_operator);
  EXPECT_EQ(core.prepare(bad_configuration, bad_masks), Status::invalid_configuration);
  bad_parameters.overlap = engine_.configuration.overlap;
  EXPECT_EQ(core.prepare(bad_parameters, bad_masks), Status::invalid_parameters);
  // Now the masks and the analysis window are both wrong, and the masks have to be reported first.
  bad_masks.analysis_window = bad_assets.analysis_window;
  EXPECT_EQ(core.prepare(engine_.configuration, bad_masks), Status::invalid_masks);
  EXPECT_EQ(core.prepare(engine_.configuration, bad_assets), Status::invalid_assets);
  // The same core has refused five times by now, and none of those attempts may leave it marked as
  // prepared.
  EXPECT_FALSE(core.prepared());
}

TEST_F(CoreValidationTest, WindowsMustMatchTheConfigurationAndBeFinite) {
  const Assets good = engine_.assets.assets();
  // The copy must hold at least 2048 values, because `first(2048)` is taken from it further down
  // and a longer request than the span's size is undefined.
  std::vector<float> response(good.response_window.begin(), good.response_window.end());
  response[77] = kNan;
  std::vector<float> synthesis(2048, 1.0f);
  struct Case {
    const char* name;
    // The assets are held by value, but their windows are views into the local vectors above,
    // which therefore must outlive the loop.
    Assets assets;
    // Decides whether a synthesis window is required: with 1 it must be absent, with 2 it must be
    // present and 2048 samples long.
    std::uint32_t window_count;
    Status expected;
  };
  Assets nan_response = good;
  nan_response.response_window = response;
  Assets long_response = good;
  long_response.response_window = std::span(response).first(2048);  // ok length, NaN inside
  Assets short_response = good;
  short_response.response_window = good.response_window.first(1024);
  Assets unexpected_synthesis = good;
  unexpected_synthesis.synthesis_window = synthesis;
  Assets with_synthesis = good;
  with_synthesis.synthesis_window = synthesis;
  Assets short_synthesis = good;
  short_synthesis.synthesis_window = std::span(synthesis).first(1000);
  const Case cases[] = {
      {"response NaN", nan_response, 1, Status::invalid_assets},
      {"response NaN in range", long_response, 1, Status::invalid_assets},
      {"response short", short_response, 1, Status::invalid_assets},
      {"synthesis with one window", unexpected_synthesis, 1, Status::invalid_assets},
      {"no synthesis with two windows", good, 2, Status::invalid_assets},
      {"short synthesis", short_synthesis, 2, Status::invalid_assets},
      {"synthesis with two windows", with_synthesis, 2, Status::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration configuration = engine_.configuration;
    configuration.window_count = c.window_count;
    // A new core for each case, so `prepared()` reflects this attempt alone and not an earlier
    // success.
    PreparedAudioCore core;
    EXPECT_EQ(core.prepare(configuration, c.assets), c.expected);
    EXPECT_EQ(core.prepared(), c.expected == Status::ok);
  }
}

TEST(CoreStatusTest, StreamStatusesTranslateByTable) {
  // Plain numbers pin both enumerations, so renumbering either one fails here. Stream code 7
  // becomes 9, and the codes outside 0 to 11 (12, -1 and 99) fall back to that same 9.
  const std::pair<int, int> table[] = {{0, 0},   {1, 1},   {2, 2},  {3, 7},  {4, 5},
                                       {5, 6},   {6, 8},   {7, 9},  {8, 10}, {9, 11},
                                       {10, 12}, {11, 13}, {12, 9}, {-1, 9}, {99, 9}};
  for (const auto& [from, to] : table) {
    EXPECT_EQ(static_cast<int>(PreparedAudioCore::translate(static_cast<stream::Status>(from))), to)
        << from;
  }
}

TEST(CoreStatusTest, EveryOperationReportsAnUnpreparedCore) {
  PreparedAudioCore core;
  const Signal samples(16, 0.5f);
  // 7.0 differs from the input of 0.5 and from silence, so either a copy or a clear of the output
  // would show in the final comparison.
  Signal out(16, 7.0f);
  const std::span<const float> in[1] = {samples};
  const std::span<float> outs[1] = {out};
  EXPECT_EQ(core.process_planar(in, in, outs, 16), Status::not_prepared);
  // Default masks are empty and would fail validation, so this also shows that readiness is
  // checked before the arguments.
  EXPECT_EQ(core.update(Parameters{}, Masks{}), Status::not_prepared);
  EXPECT_EQ(core.update_parameters_only(Parameters{}), Status::not_prepared);
  // Resetting an unprepared core has to be harmless: it neither prepares the core nor marks it as
  // failed.
  core.reset();
  EXPECT_FALSE(core.prepared());
  EXPECT_FALSE(core.failed());
  EXPECT_EQ(out, Signal(16, 7.0f));
}

TEST_F(CoreValidationTest, BlocksThatDoNotMatchTheShapeAreRefusedUntouched) {
  Signal a(600, 0.25f), b(600, -0.25f), o0(600, 7.0f), o1(600, 7.0f);
  const std::span<const float> main[2] = {a, b};
  const std::span<const float> one[1] = {a};
  const std::span<float> out[2] = {o0, o1};
  // The ranges [0, 100) and [50, 150) of one buffer share samples 50 to 99, so the two output
  // channels would overwrite each other.
  const std::span<float> overlapping[2] = {std::span(o0).first(100),
                                           std::span(o0).subspan(50, 100)};
  PreparedAudioCore& core = engine_.core;
  EXPECT_EQ(core.process_planar(main, main, out, 513), Status::invalid_shape);  // above max block
  // One main channel against two key and two output channels: each of the three lists has to match
  // the prepared channel count.
  EXPECT_EQ(core.process_planar(one, main, out, 10), Status::invalid_shape);
  EXPECT_EQ(core.process_planar(main, main, overlapping, 100), Status::invalid_shape);
  EXPECT_EQ(core.process_planar(main, main, out, 100), Status::invalid_shape);  // spans of 600
  EXPECT_EQ(o0, Signal(600, 7.0f));
  EXPECT_EQ(o1, Signal(600, 7.0f));
  // A refused shape is the caller's error and must not put the core into its failed state; the
  // valid calls below rely on that.
  EXPECT_FALSE(core.failed());

  // Two default spans hold null pointers and no samples. A block of zero samples is accepted as
  // long as the channel count is right.
  const std::span<const float> empty_in[2] = {};
  const std::span<float> empty_out[2] = {};
  EXPECT_EQ(core.process_planar(empty_in, empty_in, empty_out, 0), Status::ok);
  // Each span is cut to exactly 512 samples, the largest accepted block, because its length has to
  // equal the count passed.
  const std::span<const float> block[2] = {std::span(a).first(512), std::span(b).first(512)};
  const std::span<float> block_out[2] = {std::span(o0).first(512), std::span(o1).first(512)};
  EXPECT_EQ(core.process_planar(block, block, block_out, 512), Status::ok);
}

}  // namespace
}  // namespace orq::qelm::composite
