// The core's output on fixed signals, held against a rendering stored in
// tests/engine/composite/data/core_reference.f32 that the straightforward implementation (radix-2
// transforms, full table rebuilds, library math) produced before the fast paths replaced it.
// The faster code may change the output only by rounding: the difference stays 100 dB below the
// signal. Setting ORQ_WRITE_CORE_REFERENCE=1 rewrites the file from the code under test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/composite/engine_harness.h"

namespace orq::qelm::test_engine {
namespace {

constexpr std::size_t kLength = 20480;  // per case, stereo

struct Case {
  const char* name;
  double rate;
  int k;
  int r;
  std::uint32_t mode;
  float mix;
  bool delta;
  bool sidechain;       // a key signal of its own instead of the main signal
  bool automate_node;   // band 2's frequency and gain move every block
};

constexpr Case kCases[] = {
    {"factory 48 kHz", 48000.0, 0, 1, 0, 1.0f, false, false, false},
    {"hard, 2x high, automated band", 48000.0, 1, 2, 1, 1.0f, false, false, true},
    {"96 kHz eco, delta at 70 % mix, sidechain", 96000.0, 0, 0, 0, 0.7f, true, true, false},
};

Signals test_signal(double rate, std::uint64_t seed) {
  Signals s;
  for (std::uint64_t c = 0; c < 2; ++c) {
    Signal x = pink_noise(kLength, seed + c, 0.4f);
    x = plus_sine(std::move(x), 3000.0 + 17.0 * static_cast<double>(c), 0.3f, rate);
    x = plus_sine(std::move(x), 740.0, 0.1f, rate);
    s.push_back(std::move(x));
  }
  return s;
}

// Runs one case block by block (256 samples), updating the assets like the processor does.
Signals render(const Case& c) {
  engine_assets::PhysicalControls controls = factory_controls();
  controls.mode = c.mode;
  controls.mix = c.mix;
  controls.delta = c.delta;
  Engine engine(factory_geometry(c.rate, c.k, c.r, 2, 256), controls);
  EXPECT_EQ(engine.prepare(), composite::Status::ok);
  const Signals main = test_signal(c.rate, 11);
  const Signals key = c.sidechain ? test_signal(c.rate, 23) : main;
  Signals out = silent_like(main);
  engine_assets::Nodes nodes = engine.nodes;
  for (std::size_t t = 0; t < kLength; t += 256) {
    if (c.automate_node) {
      nodes[2].frequency = 2000.0f + 4.0f * static_cast<float>(t / 256);
      nodes[2].gain_db = -3.0f + 0.05f * static_cast<float>(t / 256);
      EXPECT_EQ(engine.assets.rebuild(controls, nodes, engine.correction),
                engine_assets::Status::ok);
      EXPECT_EQ(engine.core.update(engine.parameters(), engine.assets.masks()),
                composite::Status::ok);
    }
    EXPECT_EQ(engine.run(main, key, out, t, t + 256), composite::Status::ok);
  }
  return out;
}

std::string reference_path() { return std::string(ORQ_TEST_DATA_DIR) + "/core_reference.f32"; }

TEST(CoreReferenceTest, OutputMatchesTheStoredRenderingToRounding) {
  constexpr std::size_t kValues = std::size(kCases) * 2 * kLength;
  std::vector<float> rendered;
  rendered.reserve(kValues);
  for (const Case& c : kCases) {
    const Signals out = render(c);
    for (const Signal& channel : out) rendered.insert(rendered.end(), channel.begin(), channel.end());
  }

  if (const char* write = std::getenv("ORQ_WRITE_CORE_REFERENCE"); write && *write == '1') {
    std::FILE* file = std::fopen(reference_path().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(rendered.data(), sizeof(float), kValues, file), kValues);
    std::fclose(file);
    GTEST_SKIP() << "reference written";
  }

  std::vector<float> stored(kValues);
  std::FILE* file = std::fopen(reference_path().c_str(), "rb");
  ASSERT_NE(file, nullptr) << reference_path();
  ASSERT_EQ(std::fread(stored.data(), sizeof(float), kValues, file), kValues);
  std::fclose(file);

  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      const std::size_t begin = (2 * i + c) * kLength;
      double signal = 0.0, error = 0.0;
      for (std::size_t t = begin; t < begin + kLength; ++t) {
        const auto reference = static_cast<double>(stored[t]);
        signal += reference * reference;
        const double d = static_cast<double>(rendered[t]) - reference;
        error += d * d;
      }
      ASSERT_GT(signal, 0.0);
      const double db = 10.0 * std::log10(error / signal + 1e-30);
      std::printf("%s, channel %zu: difference %.1f dB below the signal\n", kCases[i].name, c, -db);
      EXPECT_LT(db, -100.0) << kCases[i].name << ", channel " << c;
    }
  }
}

}  // namespace
}  // namespace orq::qelm::test_engine
