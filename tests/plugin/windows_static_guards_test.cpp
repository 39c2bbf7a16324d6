// The module's own guards for function-local statics (compiled into this test as into the
// module, so they replace the runtime's here too): one initialisation however many threads race
// for it, waiters see it finished, and an initialisation that throws is tried again by the next
// caller.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<int> constructions{0};

struct SlowToBuild {
  SlowToBuild() {
    constructions.fetch_add(1);
    Sleep(50);  // the other threads arrive while this one builds
    value = 42;
  }
  int value = 0;
};

int sharedValue() {
  static SlowToBuild built;
  return built.value;
}

std::atomic<int> attempts{0};

struct FailsTwice {
  FailsTwice() {
    if (attempts.fetch_add(1) < 2) throw std::runtime_error("not yet");
  }
  int value = 7;
};

int retriedValue() {
  static FailsTwice built;
  return built.value;
}

TEST(StaticGuards, RacingThreadsSeeOneFinishedInitialisation) {
  std::atomic<bool> go{false};
  std::vector<int> seen(8, -1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      seen[i] = sharedValue();
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(constructions.load(), 1);
  for (int value : seen) EXPECT_EQ(value, 42);
}

TEST(StaticGuards, AThrowingInitialisationIsTriedAgain) {
  EXPECT_THROW(retriedValue(), std::runtime_error);
  EXPECT_THROW(retriedValue(), std::runtime_error);
  EXPECT_EQ(retriedValue(), 7);
  EXPECT_EQ(retriedValue(), 7);
  EXPECT_EQ(attempts.load(), 3);
}

}  // namespace
