// Many instances in one process, as a DAW project runs them: 32 processors, each created, set up
// and driven by one of 4 host threads at once, through a script of its own (blocks of audio,
// quality changes that re-prepare the engine, restored and saved states). The instances share the
// transforms' tables and nothing else; under ThreadSanitizer (the test command's "threads" run) any
// unguarded sharing is a reported race.
//
// Each instance's output and saved states equal those of the same script run alone, and no block
// allocates on its host thread except the first one and the one that takes a quality change.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "plugin/processor/hosted_processor.h"
#include "support/allocation_counter.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;

constexpr std::size_t kInstances = 32;
constexpr std::size_t kThreads = 4;
constexpr std::size_t kBlocks = 24;  // short audio: the run also goes through ThreadSanitizer
constexpr int32 kBlock = 256;

enum class Action { process, changeQuality, restore, save };

struct Step {
  Action action = Action::process;
  float oversample = 0.0f;  // changeQuality: the new choices
  float resolution = 1.0f;
  RawState state{};  // restore: the state
};

// Instance `index`'s script, the same every time it is made: a step before each block, the
// quality choices kept in every restored state so that only a quality step re-prepares.
std::vector<Step> scriptFor(std::size_t index) {
  Noise dice(1000 + index);
  const auto roll = [&dice](int sides) {
    return static_cast<int>((dice.next() + 1.0f) * 0.5f * static_cast<float>(sides)) % sides;
  };
  constexpr float kDepths[] = {-6.0f, 2.0f, 5.0f, 9.0f};
  constexpr float kBand2[] = {800.0f, 2500.0f, 4200.0f, 9000.0f};
  std::vector<Step> script(kBlocks);
  float oversample = 0.0f;
  float resolution = 1.0f;
  for (std::size_t b = 1; b < kBlocks; ++b) {
    Step& step = script[b];
    switch (roll(8)) {
      case 0:
        step.action = Action::changeQuality;
        oversample = static_cast<float>(roll(2));
        resolution = static_cast<float>(roll(3));
        step.oversample = oversample;
        step.resolution = resolution;
        break;
      case 1:
        step.action = Action::restore;
        step.state = factory_raw_state();
        step.state[to_index(ParameterIndex::Depth)] = kDepths[roll(4)];
        step.state[to_index(ParameterIndex::Band2Freq)] = kBand2[roll(4)];
        step.state[to_index(ParameterIndex::Oversample)] = oversample;
        step.state[to_index(ParameterIndex::Resolution)] = resolution;
        break;
      case 2: step.action = Action::save; break;
      default: break;
    }
  }
  return script;
}

Layout layoutFor(std::size_t index) {
  constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};
  return {.sampleRate = kRates[index % 4], .maxBlock = kBlock};
}

// What one instance did: its output, the states it saved and the allocations of blocks that
// should make none.
struct InstanceRun {
  Signals output;
  std::vector<RawState> saved;
  std::size_t unexpectedAllocations = 0;
  int failedCalls = 0;
};

// One instance going through its script a step at a time.
class ScriptedInstance {
 public:
  explicit ScriptedInstance(std::size_t index)
      : script_(scriptFor(index)),
        input_{noise(kBlocks * kBlock, 2 * index + 1, 0.3f),
               noise(kBlocks * kBlock, 2 * index + 2, 0.3f)},
        hosted_(layoutFor(index)) {
    run_.output.assign(2, Signal(kBlocks * kBlock, 0.0f));
  }

  [[nodiscard]] bool done() const { return next_ == kBlocks; }

  void step() {
    const Step& step = script_[next_];
    bool mayAllocate = next_ == 0;
    switch (step.action) {
      case Action::changeQuality:
        if (hosted_.edit(ParameterIndex::Oversample, step.oversample) != kResultOk) ++run_.failedCalls;
        if (hosted_.edit(ParameterIndex::Resolution, step.resolution) != kResultOk) ++run_.failedCalls;
        mayAllocate = true;
        break;
      case Action::restore:
        if (hosted_.restore(step.state) != kResultOk) ++run_.failedCalls;
        break;
      case Action::save: run_.saved.push_back(hosted_.saved()); break;
      case Action::process: break;
    }
    const orq::test::AllocationScope scope;
    if (hosted_.processRange(input_, nullptr, run_.output, next_ * kBlock, kBlock) != kResultOk) {
      ++run_.failedCalls;
    }
    if (!mayAllocate) run_.unexpectedAllocations += scope.allocations();
    ++next_;
  }

  [[nodiscard]] const InstanceRun& run() const { return run_; }

 private:
  std::vector<Step> script_;
  Signals input_;
  HostedProcessor hosted_;
  InstanceRun run_;
  std::size_t next_ = 0;
};

InstanceRun runAlone(std::size_t index) {
  ScriptedInstance instance(index);
  while (!instance.done()) instance.step();
  return instance.run();
}

bool silent(const Signals& signals) {
  for (const Signal& channel : signals) {
    for (float v : channel) {
      if (v != 0.0f) return false;
    }
  }
  return true;
}

bool sameBits(const Signals& a, const Signals& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size() ||
        std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0) {
      return false;
    }
  }
  return true;
}

TEST(ManyInstances, ThirtyTwoInstancesOnFourThreadsMatchEachRunAlone) {
  std::vector<InstanceRun> together(kInstances);
  std::latch ready(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Every thread creates and prepares its instances at the same moment as the others, then
      // takes one step of each in turn.
      ready.arrive_and_wait();
      std::vector<std::unique_ptr<ScriptedInstance>> mine;
      for (std::size_t i = t; i < kInstances; i += kThreads) {
        mine.push_back(std::make_unique<ScriptedInstance>(i));
      }
      for (std::size_t b = 0; b < kBlocks; ++b) {
        for (auto& instance : mine) instance->step();
      }
      for (std::size_t k = 0; k < mine.size(); ++k) together[t + k * kThreads] = mine[k]->run();
    });
  }
  for (std::thread& thread : threads) thread.join();

  int qualitySteps = 0;
  for (std::size_t i = 0; i < kInstances; ++i) {
    SCOPED_TRACE(i);
    for (const Step& step : scriptFor(i)) qualitySteps += step.action == Action::changeQuality;
    const InstanceRun alone = runAlone(i);
    EXPECT_EQ(together[i].failedCalls, 0);
    EXPECT_EQ(together[i].unexpectedAllocations, 0u);
    EXPECT_FALSE(silent(alone.output));  // the signal made it through the latency
    EXPECT_TRUE(sameBits(together[i].output, alone.output));
    EXPECT_EQ(together[i].saved, alone.saved);
  }
  // The scripts do re-prepare engines while the other threads process.
  EXPECT_GT(qualitySteps, 8);
}

}  // namespace
}  // namespace orq::qelm::test_plugin
