/*
 * Drives the windowed FFT stream block by block and compares what comes out with what went in.
 * Each frame takes the window_length samples before its position, windows and zero-pads them, and
 * hands main and key spectra to a callback; the main spectra, as the callback leaves them, are
 * transformed back, scaled and overlap-added, one window late. The callbacks here pass, log,
 * rewrite or spoil those spectra. Where a call must change nothing, a second stream serves as
 * reference and outputs must be equal exactly. The stream needs a successful prepare before it
 * takes audio, and a failed frame blocks it until reset.
 */
#include "spectral/stream/windowed_fft_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "spectral/signals.h"
#include "spectral/stream_harness.h"
#include "spectral/transforms/real_fft_plan.h"

namespace orq::spectral::stream {
namespace {

using testing::config;
using testing::feed;
using testing::Frame;
using testing::noise;
using testing::pass_through;
using testing::periodic_hann;
using testing::run;
using testing::Signals;
using testing::silence;
using testing::Stream;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Largest error allowed on a resynthesised copy of noise of amplitude 1 (float rounding through
// a forward and an inverse transform and the overlap-add; measured up to about 4e-7).
constexpr float kCopyTolerance = 2e-6f;

// The second channel uses seed + 1, so main and key seeds must differ by at least 2 to share no
// channel: seeds 7 and 8 would make main channel 1 equal key channel 0.
Signals stereo_noise(std::size_t length, std::uint32_t seed) {
  return {noise(length, seed), noise(length, seed + 1)};
}

// The assertion leaves only this helper, so after a failure the calling test still runs on. The
// window is a local that is gone on return, so the tests count on the stream not reading it after
// prepare.
void prepare_or_fail(Stream& s, const Config<float>& c, FrameCallback<float> callback = pass_through,
                     void* user = nullptr) {
  const std::vector<float> window = periodic_hann(c.window_length);
  ASSERT_EQ(s.prepare(c, window, callback, user, {}), Status::ok);
}

// The output must be the input delayed by exactly window_length samples.
void expect_delayed_copy(const Signals& in, const Signals& out, std::size_t delay, float tolerance) {
  for (std::size_t c = 0; c < in.size(); ++c) {
    float worst = 0.0f;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < out[c].size(); ++i) {
      // Output sample delay corresponds to input sample 0, and everything before it must be
      // silence.
      const float expected = i < delay ? 0.0f : in[c][i - delay];
      const float error = std::abs(out[c][i] - expected);
      // Keeps only the largest error, so a broken channel gives one message with its worst
      // position instead of thousands.
      if (error > worst) {
        worst = error;
        worst_at = i;
      }
    }
    EXPECT_LE(worst, tolerance) << "channel " << c << " sample " << worst_at;
  }
}

// window_length, fft_size / window_length, overlap
using Geometry = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// gtest allows only letters, digits and underscores in these names, and they must be unique.
// (2048, 2, 4) becomes n2048_pad2_overlap4.
std::string geometry_name(const ::testing::TestParamInfo<Geometry>& param_info) {
  const auto [n, pad, overlap] = param_info.param;
  std::ostringstream name;
  name << "n" << n << "_pad" << pad << "_overlap" << overlap;
  return name.str();
}

class StreamGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(StreamGeometry, UntouchedSpectraGiveTheInputOneWindowLate) {
  const auto [n, pad, overlap] = GetParam();
  const std::uint64_t hop = n / overlap;
  Stream s;
  // Periodic Hann windows at this hop add up to overlap / 2, and config scales by 2 * hop / n = 2
  // / overlap, which brings the gain back to 1. With overlap 4 the sum is 2 and the scale 0.5.
  prepare_or_fail(s, config(2, n, n * pad, hop, 1000));
  // Two windows and a bit, ending mid-hop; the first window of output must be silent.
  const std::size_t length = 2 * n + 777;
  const Signals main = stereo_noise(length, static_cast<std::uint32_t>(n + pad + overlap));
  const Signals key = stereo_noise(length, 99);
  const Signals out = run(s, main, key, {1000});
  expect_delayed_copy(main, out, n, kCopyTolerance);
}

INSTANTIATE_TEST_SUITE_P(EngineGeometries, StreamGeometry,
                         ::testing::Combine(::testing::Values(2048, 4096), ::testing::Values(2, 4, 8),
                                            ::testing::Values(2, 4, 8, 16)),
                         geometry_name);

TEST(WindowedFftStream, SynthesisWindowIsAppliedBeforeOverlapAdd) {
  // Square-root Hann on both sides multiplies to Hann: the same unity scale applies.
  constexpr std::uint64_t kN = 256;
  Config<float> c = config(1, kN, 1024, 64, 512);
  // Has to be set together with passing a synthesis window: prepare refuses one when window_count
  // is 1, and refuses to go without when it is 2.
  c.window_count = 2;
  std::vector<float> root = periodic_hann(kN);
  for (float& v : root) v = std::sqrt(v);
  Stream s;
  ASSERT_EQ(s.prepare(c, root, pass_through, nullptr, root), Status::ok);
  const Signals main = {noise(5 * kN, 3)};
  // 100 is not a multiple of the hop of 64, so frames fall in the middle of blocks.
  const Signals out = run(s, main, main, {100});
  expect_delayed_copy(main, out, kN, kCopyTolerance);
}

TEST(WindowedFftStream, RandomBlockSizesGiveTheSameOutputAsOneBlock) {
  constexpr std::size_t kLength = 6000;
  // max_block equals the signal length, so that the reference run can take everything in one call.
  const Config<float> c = config(2, 512, 2048, 128, kLength);
  const Signals main = stereo_noise(kLength, 11);
  const Signals key = stereo_noise(kLength, 21);
  Stream whole;
  prepare_or_fail(whole, c);
  const Signals expected = run(whole, main, key, {kLength});

  std::mt19937 engine(5);
  // Zero is in the range on purpose: empty blocks in the middle of a signal must not disturb it.
  // The upper end of 700 spans several hops of 128.
  std::uniform_int_distribution<std::size_t> size(0, 700);
  std::vector<std::size_t> blocks(200);
  for (std::size_t& b : blocks) b = size(engine);
  Stream pieces;
  prepare_or_fail(pieces, c);
  // Exact equality: how the samples are grouped into calls must not change the order or the result
  // of any float operation.
  EXPECT_EQ(run(pieces, main, key, blocks), expected);
}

// Two streams fed the same audio must stay identical when one of them also sees calls that are
// rejected or do nothing.
class TwinStreams : public ::testing::Test {
 protected:
  static constexpr std::size_t kLength = 3000;
  // 1234 = 19 * 64 + 18, so the probing calls arrive in the middle of a hop, with history and
  // overlap-add already filled.
  static constexpr std::size_t kSplit = 1234;

  // Brings both streams to the same running state before a test body touches probe_. A test on new
  // streams would miss damage to stored history.
  void SetUp() override {
    prepare_or_fail(probe_, config_);
    prepare_or_fail(reference_, config_);
    probe_out_ = silence(2, kLength);
    reference_out_ = silence(2, kLength);
    feed_both(0, kSplit);
  }

  void feed_both(std::size_t begin, std::size_t end) {
    // 500 keeps each block below the max_block of 512. The first part is fed as 500, 500 and 234
    // samples.
    for (std::size_t offset = begin; offset < end; offset += 500) {
      const std::size_t count = std::min<std::size_t>(500, end - offset);
      ASSERT_EQ(feed(probe_, main_, key_, probe_out_, offset, count), Status::ok);
      ASSERT_EQ(feed(reference_, main_, key_, reference_out_, offset, count), Status::ok);
    }
  }

  // Feeds the rest to both and compares everything either has produced.
  void expect_twins_agree() {
    // Feeding on is what makes hidden damage visible: a shifted position, a changed history or a
    // stray overlap-add would show up in the later samples of probe_out_.
    feed_both(kSplit, kLength);
    EXPECT_EQ(probe_out_, reference_out_);
  }

  Config<float> config_ = config(2, 256, 1024, 64, 512);
  Signals main_ = stereo_noise(kLength, 31);
  Signals key_ = stereo_noise(kLength, 41);
  Stream probe_;
  Stream reference_;
  Signals probe_out_;
  Signals reference_out_;
};

TEST_F(TwinStreams, NonFiniteInputIsRejectedAndChangesNothing) {
  struct Case {
    const char* name;
    bool in_key;
    std::size_t channel;
    std::size_t index;
    float value;
  };
  // The bad value moves between main and key, both channels, and the first and last index, so a
  // check that skips part of the block fails at least one case.
  const Case cases[] = {{"NaN in main, first sample", false, 0, 0, kNaN},
                        {"NaN in key, last sample", true, 1, 199, kNaN},
                        {"infinity in main channel 1", false, 1, 77,
                         std::numeric_limits<float>::infinity()},
                        {"negative infinity in key channel 0", true, 0, 150,
                         -std::numeric_limits<float>::infinity()}};
  for (const Case& c : cases) {
    // Rebuilt for each case, so that only one sample is bad at a time. At position 1234 a block of
    // 200 would reach the frames at 1280, 1344 and 1408, so taking any of it in before refusing
    // would disturb the stream.
    Signals main = stereo_noise(200, 51);
    Signals key = stereo_noise(200, 61);
    (c.in_key ? key : main)[c.channel][c.index] = c.value;
    Signals out(2, std::vector<float>(200, 42.0f));
    EXPECT_EQ(feed(probe_, main, key, out, 0, 200), Status::non_finite_input) << c.name;
    EXPECT_EQ(out, Signals(2, std::vector<float>(200, 42.0f))) << c.name;
  }
  expect_twins_agree();
}

TEST_F(TwinStreams, EmptyBlockSucceedsAndChangesNothing) {
  // There is one default span per channel, with a null pointer and no samples. Null is accepted
  // here because the count is zero, while a null span that claims 100 samples is refused.
  const std::vector<std::span<const float>> none(2);
  const std::vector<std::span<float>> no_out(2);
  EXPECT_EQ(probe_.process_planar(none, none, no_out, 0), Status::ok);
  expect_twins_agree();
}

TEST_F(TwinStreams, BadShapesAreRejectedAndChangeNothing) {
  std::vector<float> a(600, 1.0f), b(600, 1.0f), shared(1200, 42.0f);
  // The input spans view the same memory as oa and ob. Processing in place is allowed, so this
  // sharing is not what gets the cases below refused.
  const std::span<const float> ca(a.data(), 100), cb(b.data(), 100);
  const std::span<float> oa(a.data(), 100), ob(b.data(), 100);
  using In = std::vector<std::span<const float>>;
  using Out = std::vector<std::span<float>>;
  struct Case {
    const char* name;
    In main;
    In key;
    Out out;
    std::uint64_t count;
  };
  // The overlapping outputs cover samples 0 to 99 and 99 to 198, so a single shared sample is
  // enough for refusal. A count of 513 is one above max_block, and for an empty block every span
  // has to be empty too.
  const Case cases[] = {
      {"block longer than max_block", {a, b}, {a, b}, {std::span<float>(a).first(513),
                                                       std::span<float>(b).first(513)}, 513},
      {"one main channel", {ca}, {ca, cb}, {oa, ob}, 100},
      {"three output channels", {ca, cb}, {ca, cb}, {oa, ob, ob}, 100},
      {"short key channel", {ca, cb}, {ca, cb.first(99)}, {oa, ob}, 100},
      {"count larger than the spans", {ca, cb}, {ca, cb}, {oa, ob}, 101},
      {"null main pointer", {ca, std::span<const float>(static_cast<const float*>(nullptr), 100)},
       {ca, cb}, {oa, ob}, 100},
      {"overlapping outputs", {ca, cb}, {ca, cb},
       {std::span<float>(shared).first(100), std::span<float>(shared).subspan(99, 100)}, 100},
      {"identical outputs", {ca, cb}, {ca, cb}, {oa, oa}, 100},
      {"empty block with a non-empty span", {ca.first(0), cb}, {ca.first(0), cb.first(0)},
       {oa.first(0), ob.first(0)}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<float> shared_before = shared;
    // planar_shapes answers the same question without processing, so the two calls have to agree
    // on each case.
    EXPECT_FALSE(probe_.planar_shapes(c.main, c.key, c.out, c.count)) << c.name;
    EXPECT_EQ(probe_.process_planar(c.main, c.key, c.out, c.count), Status::invalid_shape)
        << c.name;
    EXPECT_EQ(shared, shared_before) << c.name;
  }
  // Counterpart of the overlapping case: 0 to 99 and 100 to 199 touch but share nothing, so they
  // are accepted. Only the query is made, because processing would move probe_ ahead of its twin.
  const std::vector<std::span<float>> adjacent = {std::span<float>(shared).first(100),
                                                  std::span<float>(shared).subspan(100, 100)};
  EXPECT_TRUE(probe_.planar_shapes(std::vector<std::span<const float>>{ca, cb},
                                   std::vector<std::span<const float>>{ca, cb}, adjacent, 100));
  expect_twins_agree();
}

TEST_F(TwinStreams, FailedPrepareKeepsThePreviousState) {
  const std::vector<float> window = periodic_hann(256);
  Config<float> bad = config_;
  bad.hop = 100;  // 256 is not a multiple of 100
  EXPECT_EQ(probe_.prepare(bad, window, pass_through, nullptr, {}), Status::invalid_config);
  // The configuration is valid this time, so prepare gets as far as the window, which is one
  // sample short. Neither refusal may touch the running state.
  EXPECT_EQ(probe_.prepare(config_, std::span<const float>(window).first(255), pass_through,
                           nullptr, {}),
            Status::invalid_window);
  expect_twins_agree();
}

TEST(WindowedFftStream, InPlaceProcessingMatchesSeparateBuffers) {
  constexpr std::size_t kLength = 2000;
  const Config<float> c = config(2, 256, 512, 64, 300);
  const Signals main = stereo_noise(kLength, 71);
  const Signals key = stereo_noise(kLength, 81);
  Stream separate;
  prepare_or_fail(separate, c);
  const Signals expected = run(separate, main, key, {300});

  Stream in_place;
  prepare_or_fail(in_place, c);
  // Serves as main input and as output. Each call overwrites only its own range, so later blocks
  // still hold input when they are read.
  Signals buffers = main;
  // Blocks of 250 against 300 in the reference run, so the match cannot depend on equal block
  // boundaries.
  for (std::size_t offset = 0; offset < kLength; offset += 250) {
    const std::size_t count = std::min<std::size_t>(250, kLength - offset);
    ASSERT_EQ(feed(in_place, buffers, key, buffers, offset, count), Status::ok);
  }
  EXPECT_EQ(buffers, expected);
}

// Keeps the frame descriptors, plus a real copy of the last channel's key spectrum. The pointers
// in the stored frames are later tested only for null, never followed.
struct FrameLog {
  std::vector<Frame> frames;
  std::vector<std::vector<std::complex<float>>> key_spectra;
  bool first_spectra_zero = true;
};

bool log_frame(void* user, const Frame& frame) noexcept {
  auto& log = *static_cast<FrameLog*>(user);
  // Only the first frame is examined for zeros. At position 0 it covers nothing but the time
  // before the signal, so each of its bins must be zero.
  if (log.frames.empty()) {
    for (const std::complex<float>* spectrum : frame.spectra) {
      // A null entry marks an unused channel, and the loop condition skips it.
      for (std::uint64_t k = 0; spectrum != nullptr && k < frame.bins; ++k) {
        log.first_spectra_zero = log.first_spectra_zero && spectrum[k] == std::complex<float>{};
      }
    }
  }
  log.frames.push_back(frame);
  // Entries 0 and 1 are the main channels, 2 and 3 the key channels. The last key channel is
  // therefore entry 2 for mono and entry 3 for stereo.
  const std::complex<float>* key = frame.spectra[2 + frame.channels - 1];
  log.key_spectra.emplace_back(key, key + frame.bins);
  return true;
}

TEST(WindowedFftStream, FramesCarryTheGeometryAndTheWindowedHistory) {
  for (const std::uint64_t channels : {1u, 2u}) {
    constexpr std::uint64_t kN = 64, kFft = 256, kHop = 16;
    FrameLog log;
    Stream s;
    prepare_or_fail(s, config(channels, kN, kFft, kHop, 100), log_frame, &log);
    const Signals main = {noise(100, 1), noise(100, 2)};
    const Signals key = {noise(100, 3), noise(100, 4)};
    const Signals first(main.begin(), main.begin() + static_cast<std::ptrdiff_t>(channels));
    const Signals first_key(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(channels));
    run(s, first, first_key, {100});

    ASSERT_EQ(log.frames.size(), 7u);  // at samples 0, 16, ..., 96
    EXPECT_TRUE(log.first_spectra_zero);
    for (std::size_t f = 0; f < log.frames.size(); ++f) {
      const Frame& frame = log.frames[f];
      EXPECT_EQ(frame.position, f * kHop);
      EXPECT_EQ(frame.channels, channels);
      EXPECT_EQ(frame.window_length, kN);
      EXPECT_EQ(frame.fft_size, kFft);
      EXPECT_EQ(frame.hop, kHop);
      EXPECT_EQ(frame.bins, kFft / 2 + 1);
      for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(frame.spectra[c] == nullptr, c >= channels);
        EXPECT_EQ(frame.spectra[2 + c] == nullptr, c >= channels);
      }
    }
    // The frame at 96 covers key samples 32 ... 95 of the last channel, oldest first.
    const std::vector<float> window = periodic_hann(kN);
    std::vector<float> frame_input(kFft, 0.0f);
    // The window fills the first 64 places and the other 192 stay zero. The frame at 96 begins at
    // sample 96 - 64 = 32.
    for (std::size_t j = 0; j < kN; ++j) frame_input[j] = key[channels - 1][32 + j] * window[j];
    transforms::RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(kFft), transforms::Status::ok);
    std::vector<std::complex<float>> expected(kFft / 2 + 1);
    ASSERT_EQ(plan.forward(frame_input, expected), transforms::Status::ok);
    // Exact equality works because the expected spectrum comes from the same kind of transform on
    // the same windowed samples.
    EXPECT_EQ(log.key_spectra.back(), expected);
  }
}

// A key that carries the main signal's samples is not transformed again, but only while the
// whole window agrees bit for bit: a single differing key sample (here one value, one that is the
// oldest sample of the frame at 176, and a -0 for a +0) gives the key its own spectrum for every
// frame that covers it. Also with a window whose first weight is not zero, which shows the oldest
// sample.
TEST(WindowedFftStream, KeySpectrumIsRightWhetherOrNotTheKeyEqualsTheMainSignal) {
  constexpr std::uint64_t kN = 64, kFft = 256, kHop = 16;
  constexpr std::size_t kLength = 300;
  std::vector<float> raised = periodic_hann(kN);
  // Lifts the first weight from 0 to 0.25 and leaves the peak at 1. Under the plain Hann window
  // the oldest sample is multiplied by zero, so a wrongly reused spectrum would go unnoticed
  // there.
  for (float& w : raised) w = 0.25f + 0.75f * w;
  for (const std::vector<float>& window : {periodic_hann(kN), raised}) {
    SCOPED_TRACE(window[0] == 0.0f ? "periodic Hann" : "raised Hann");
    FrameLog log;
    Stream s;
    ASSERT_EQ(s.prepare(config(1, kN, kFft, kHop, 100), window, log_frame, &log, {}), Status::ok);
    Signals main = {noise(kLength, 1)};
    Signals key = main;
    key[0][100] = 0.5f;
    // Sample 112 = 176 - 64 is the oldest one in the frame at 176, and the frames at 128, 144 and
    // 160 cover it too. Sample 100 has already left the window at 176, so that frame depends on
    // this difference alone.
    key[0][112] = main[0][112] + 0.25f;
    main[0][190] = 0.0f;
    key[0][190] = -0.0f;
    // Uneven blocks, one longer and two not a multiple of the hop, so the differing samples reach
    // the stream at varying offsets within a block.
    run(s, main, key, {37, 100, 5});

    transforms::RealFftPlan<float> plan;
    ASSERT_EQ(plan.prepare(kFft), transforms::Status::ok);
    // 300 / 16 gives 18, plus the frame at 0 makes 19, the last one at position 288.
    ASSERT_EQ(log.frames.size(), kLength / kHop + 1);
    for (std::size_t f = 0; f < log.frames.size(); ++f) {
      const auto position = static_cast<std::ptrdiff_t>(f * kHop);
      std::vector<float> frame_input(kFft, 0.0f);
      for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(kN); ++j) {
        const std::ptrdiff_t t = position - static_cast<std::ptrdiff_t>(kN) + j;
        // Time before the stream began counts as silence. In the frame at 16, the first 48 places
        // stay zero and place 48 holds sample 0.
        if (t >= 0) {
          frame_input[static_cast<std::size_t>(j)] =
              key[0][static_cast<std::size_t>(t)] * window[static_cast<std::size_t>(j)];
        }
      }
      std::vector<std::complex<float>> expected(kFft / 2 + 1);
      ASSERT_EQ(plan.forward(frame_input, expected), transforms::Status::ok);
      EXPECT_EQ(log.key_spectra[f], expected) << "frame at " << position;
    }
  }
}

TEST(WindowedFftStream, FirstFrameShiftsTheFrameGrid) {
  // 16 is one full hop, the latest first frame that prepare accepts.
  for (const std::uint64_t first_frame : {0u, 5u, 16u}) {
    FrameLog log;
    Config<float> c = config(1, 64, 128, 16, 100);
    c.first_frame = first_frame;
    Stream s;
    prepare_or_fail(s, c, log_frame, &log);
    // Blocks of 7 are shorter than the hop, so many calls contain no frame at all.
    run(s, {noise(70, 1)}, {noise(70, 2)}, {7});
    std::vector<std::uint64_t> positions;
    for (const Frame& f : log.frames) positions.push_back(f.position);
    std::vector<std::uint64_t> expected;
    // A frame is due once the sample at its position arrives. Starting at 5 gives 5, 21, 37, 53
    // and 69, the last on the final sample.
    for (std::uint64_t p = first_frame; p < 70; p += 16) expected.push_back(p);
    EXPECT_EQ(positions, expected) << "first_frame " << first_frame;
  }
}

bool key_replaces_main(void*, const Frame& frame) noexcept {
  for (std::uint64_t c = 0; c < frame.channels; ++c) {
    // Writes through the frame's pointers into the stream's main spectra. The loop stops at
    // frame.channels because the entries beyond it are null.
    std::copy(frame.spectra[2 + c], frame.spectra[2 + c] + frame.bins, frame.spectra[c]);
  }
  return true;
}

TEST(WindowedFftStream, RewrittenMainSpectraAreResynthesised) {
  constexpr std::uint64_t kN = 512;
  Stream s;
  prepare_or_fail(s, config(2, kN, 2048, 128, 512), key_replaces_main);
  const Signals main = stereo_noise(4 * kN, 91);
  const Signals key = stereo_noise(4 * kN, 93);
  const Signals out = run(s, main, key, {512});
  // Compared with key although main was fed as the signal, which proves that the spectra are read
  // back after the callback has run.
  expect_delayed_copy(key, out, kN, kCopyTolerance);
}

// Delays every frame by a whole number of samples: a filter whose response is that long.
bool delay_frame(void* user, const Frame& frame) noexcept {
  const double delay = *static_cast<const double*>(user);
  for (std::uint64_t k = 0; k < frame.bins; ++k) {
    // A delay of d samples multiplies bin k by e^(-2 pi i k d / N). For d = 768 and N = 1024, bin
    // 1 turns by -3 pi / 2, which is a factor of i.
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * delay /
                         static_cast<double>(frame.fft_size);
    const std::complex<double> shifted =
        std::complex<double>(frame.spectra[0][k]) * std::polar(1.0, angle);
    frame.spectra[0][k] = {static_cast<float>(shifted.real()), static_cast<float>(shifted.imag())};
  }
  // Rounding in the rotation can leave a tiny imaginary part at Nyquist, which the inverse
  // transform refuses. DC needs no such step because its angle is zero.
  frame.spectra[0][frame.bins - 1].imag(0.0f);
  return true;
}

TEST(WindowedFftStream, ResponsesUpToFftSizeMinusWindowActAsLinearConvolution) {
  // The whole resynthesised frame is added, so a delay of N - n samples neither wraps around nor
  // gets cut off.
  constexpr std::uint64_t kN = 256, kFft = 1024;
  // The largest delay that fits: the windowed samples fill places 0 to 255 of 1024, and a shift of
  // 768 moves them to 768 to 1023. One more would wrap the last sample round to the start.
  double delay = static_cast<double>(kFft - kN);
  Stream s;
  prepare_or_fail(s, config(1, kN, kFft, 64, 512), delay_frame, &delay);
  // The total delay is 256 + 768 = 1024, so of these 1536 samples the last 512 of the output carry
  // signal to compare.
  const Signals main = {noise(6 * kN, 111)};
  const Signals out = run(s, main, main, {512});
  expect_delayed_copy(main, out, kN + (kFft - kN), kCopyTolerance);
}

bool refuse(void*, const Frame&) noexcept { return false; }
bool write_nan(void*, const Frame& frame) noexcept {
  frame.spectra[0][3] = {kNaN, 0.0f};
  return true;
}
bool write_imaginary_dc(void*, const Frame& frame) noexcept {
  // Both parts are finite, so it is the rule that DC must be real that fails this frame, not a
  // check for NaN.
  frame.spectra[0][0] = {1.0f, 1.0f};
  return true;
}

TEST(WindowedFftStream, FailedFrameLatchesUntilReset) {
  struct Case {
    const char* name;
    FrameCallback<float> callback;
    float output_scale;
  };
  // The failures come from different stages: the callback's answer, the spectra it leaves behind,
  // and the scaled overlap-add, where an input of 1e5 times 3e38 leaves the float range.
  const Case cases[] = {{"callback returns false", refuse, 0.5f},
                        {"callback writes NaN", write_nan, 0.5f},
                        {"callback writes an imaginary DC bin", write_imaginary_dc, 0.5f},
                        {"output ring overflows", pass_through, 3e38f}};
  for (const Case& c : cases) {
    Config<float> cfg = config(1, 64, 128, 16, 64);
    cfg.output_scale = c.output_scale;
    // It also matters after reset: the 8 samples fed then end before position 16, so no frame is
    // due and even a failing callback cannot spoil the last check.
    cfg.first_frame = 16;  // the first frame sees real input
    Stream s;
    prepare_or_fail(s, cfg, c.callback);
    const Signals loud = {std::vector<float>(128, 1e5f)};
    Signals out = {std::vector<float>(128, 42.0f)};
    EXPECT_EQ(feed(s, loud, loud, out, 0, 64), Status::frame_failed) << c.name;
    EXPECT_EQ(out[0], std::vector<float>(128, 42.0f)) << c.name;
    EXPECT_EQ(feed(s, loud, loud, out, 0, 8), Status::stream_failed) << c.name;
    // 65 is above max_block, yet the answer is still stream_failed, so the latched failure is
    // reported ahead of a bad shape.
    EXPECT_EQ(feed(s, loud, loud, out, 0, 65), Status::stream_failed) << c.name;
    s.reset();
    EXPECT_EQ(feed(s, loud, loud, out, 0, 8), Status::ok) << c.name;
  }
}

TEST(WindowedFftStream, ResetRestoresTheFreshlyPreparedStream) {
  const Config<float> c = config(2, 128, 512, 32, 256);
  const Signals main = stereo_noise(1000, 101);
  const Signals key = stereo_noise(1000, 103);
  Stream fresh;
  prepare_or_fail(fresh, c);
  const Signals expected = run(fresh, main, key, {256});
  Stream used;
  prepare_or_fail(used, c);
  // Leaves the stream in the middle of a hop (777 = 24 * 32 + 9) with other audio in its history
  // and overlap-add, so anything reset forgets would change the run below.
  run(used, stereo_noise(777, 7), stereo_noise(777, 8), {200});
  used.reset();
  EXPECT_EQ(run(used, main, key, {256}), expected);
}

TEST(WindowedFftStream, PrepareChecksInOrder) {
  const std::vector<float> hann = periodic_hann(64);
  std::vector<float> nan_window = hann;
  nan_window[10] = kNaN;
  const Config<float> good = config(2, 64, 128, 16, 256);
  // Applies one change to a copy of the valid configuration, so that each case names only what it
  // spoils.
  auto with = [&](auto change) {
    Config<float> c = good;
    change(c);
    return c;
  };
  struct Case {
    const char* name;
    Config<float> config;
    std::vector<float> analysis;
    FrameCallback<float> callback;
    std::vector<float> synthesis;
    Status expected;
  };
  const Config<float> bad_channels = with([](auto& c) { c.channels = 3; });
  // The first two cases have several faults at once and so fix the order: callback, then
  // configuration, then windows. The later ones sit close to their limits, such as a hop of 24,
  // which does not divide 64, or a first frame of 17, one past the hop.
  const Case cases[] = {
      {"null callback beats everything", bad_channels, {}, nullptr, {}, Status::missing_callback},
      {"config beats window", bad_channels, {}, pass_through, {}, Status::invalid_config},
      {"no channels", with([](auto& c) { c.channels = 0; }), hann, pass_through, {},
       Status::invalid_config},
      {"window longer than half the transform", with([](auto& c) { c.fft_size = 64; }), hann,
       pass_through, {}, Status::invalid_config},
      {"transform size not a power of two", with([](auto& c) { c.fft_size = 192; }), hann,
       pass_through, {}, Status::invalid_config},
      {"transform size above 2^20",
       with([](auto& c) { c.fft_size = std::uint64_t{1} << 21; }), hann, pass_through, {},
       Status::invalid_config},
      {"empty window", with([](auto& c) { c.window_length = 0; }), {}, pass_through, {},
       Status::invalid_config},
      {"hop zero", with([](auto& c) { c.hop = 0; }), hann, pass_through, {},
       Status::invalid_config},
      {"hop above window", with([](auto& c) { c.hop = 128; }), hann, pass_through, {},
       Status::invalid_config},
      {"window not a multiple of hop", with([](auto& c) { c.hop = 24; }), hann, pass_through, {},
       Status::invalid_config},
      {"max_block zero", with([](auto& c) { c.max_block = 0; }), hann, pass_through, {},
       Status::invalid_config},
      {"max_block above 2^20", with([](auto& c) { c.max_block = (1u << 20) + 1; }), hann,
       pass_through, {}, Status::invalid_config},
      {"NaN output scale", with([](auto& c) { c.output_scale = kNaN; }), hann, pass_through, {},
       Status::invalid_config},
      {"three windows", with([](auto& c) { c.window_count = 3; }), hann, pass_through, {},
       Status::invalid_config},
      {"first frame after one hop", with([](auto& c) { c.first_frame = 17; }), hann,
       pass_through, {}, Status::invalid_config},
      {"short analysis window", good, std::vector<float>(63, 1.0f), pass_through, {},
       Status::invalid_window},
      {"synthesis window with one window", good, hann, pass_through, hann,
       Status::invalid_window},
      {"missing synthesis window", with([](auto& c) { c.window_count = 2; }), hann, pass_through,
       {}, Status::invalid_window},
      {"NaN in analysis window", good, nan_window, pass_through, {}, Status::invalid_window},
      {"NaN in synthesis window", with([](auto& c) { c.window_count = 2; }), hann, pass_through,
       nan_window, Status::invalid_window},
      {"largest sizes", with([](auto& c) {
         // The largest transform and block sizes are themselves accepted, as is a first frame
         // exactly one hop in. The refused cases above lie just past these limits.
         c.fft_size = std::uint64_t{1} << 20;
         c.max_block = std::uint64_t{1} << 20;
         c.first_frame = 16;
       }), hann, pass_through, {}, Status::ok},
      {"two windows", with([](auto& c) { c.window_count = 2; }), hann, pass_through, hann,
       Status::ok},
  };
  for (const Case& c : cases) {
    // A new stream for each case, so that prepared() can only reflect this one call.
    Stream s;
    EXPECT_EQ(s.prepare(c.config, c.analysis, c.callback, nullptr, c.synthesis), c.expected)
        << c.name;
    EXPECT_EQ(s.prepared(), c.expected == Status::ok) << c.name;
  }
}

TEST(WindowedFftStream, UnpreparedStreamRefusesWork) {
  Stream s;
  // Reset on a stream that was never prepared must do no harm, and the checks below show that it
  // does not make the stream usable either.
  s.reset();
  const std::vector<std::span<const float>> none(1);
  const std::vector<std::span<float>> no_out(1);
  EXPECT_FALSE(s.planar_shapes(none, none, no_out, 0));
  // Even an empty block is refused here, while a prepared stream answers ok to one.
  EXPECT_EQ(s.process_planar(none, none, no_out, 0), Status::not_prepared);
}

TEST(WindowedFftStream, SuccessfulPrepareReplacesTheGeometry) {
  Stream s;
  prepare_or_fail(s, config(1, 64, 128, 16, 64));
  const Signals mono = {noise(64, 1)};
  Signals mono_out = silence(1, 64);
  ASSERT_EQ(feed(s, mono, mono, mono_out, 0, 64), Status::ok);
  // Prepares again over a stream that has already processed audio. Unlike a failed prepare, this
  // one must replace the old channel count.
  prepare_or_fail(s, config(2, 64, 128, 16, 64));
  // The mono spans that were accepted a moment ago no longer match the two channels.
  EXPECT_EQ(feed(s, mono, mono, mono_out, 0, 64), Status::invalid_shape);
  Signals stereo_out = silence(2, 64);
  EXPECT_EQ(feed(s, stereo_noise(64, 2), stereo_noise(64, 3), stereo_out, 0, 64), Status::ok);
}

}  // namespace
}  // namespace orq::spectral::stream
