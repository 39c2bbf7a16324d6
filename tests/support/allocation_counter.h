#pragma once
// Counts heap allocations made by the calling thread while a scope is armed.
// Linking the orq_test_allocation_counter library replaces the global operator new/delete of the
// test executable, so every allocation from the C++ runtime is seen.
#include <cstddef>

namespace orq::test {

class AllocationScope {
 public:
  AllocationScope();
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  // Allocations (operator new of any form, malloc excluded) made on this thread since construction.
  [[nodiscard]] std::size_t allocations() const;
  // Deallocations made on this thread since construction.
  [[nodiscard]] std::size_t deallocations() const;

 private:
  std::size_t allocations_at_start_;
  std::size_t deallocations_at_start_;
};

// Total allocations ever made on this thread; for tests that want their own bookkeeping.
std::size_t thread_allocation_count();

}  // namespace orq::test
