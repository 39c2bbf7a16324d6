/*
 * Replaces the global operator new and delete so that heap use can be counted per thread. The new
 * forms go through counted_allocate and the delete forms through counted_free, which bump two
 * thread-local counters and pass the work to the C allocator. The counters only go up; an
 * AllocationScope remembers their values at construction and reports the difference, so scopes can
 * nest. A block freed on another thread counts as a deallocation there.
 */
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t tl_allocations = 0;
thread_local std::size_t tl_deallocations = 0;

void* counted_allocate(std::size_t size, std::size_t alignment) {
  // Counted before the memory is requested, so an attempt that fails and throws is included.
  ++tl_allocations;
  // malloc(0) may return null, which would be taken for a failure below; operator new must return
  // a non-null pointer even for zero bytes.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
#if defined(_WIN32)
    p = _aligned_malloc(size, alignment);
#else
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 64
    // become 163 / 64 * 64 = 128.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    p = std::aligned_alloc(alignment, rounded);
#endif
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void counted_free(void* p, std::size_t alignment) noexcept {
  // Deleting null is legal and releases nothing, so it is not counted.
  if (p == nullptr) return;
  ++tl_deallocations;
#if defined(_WIN32)
  // Must be the same threshold as in counted_allocate: _aligned_malloc memory may only go to
  // _aligned_free, and malloc memory only to free.
  if (alignment > alignof(std::max_align_t)) {
    _aligned_free(p);
    return;
  }
#else
  (void)alignment;
#endif
  std::free(p);
}

constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

namespace orq::test {

AllocationScope::AllocationScope()
    : allocations_at_start_(tl_allocations), deallocations_at_start_(tl_deallocations) {}
AllocationScope::~AllocationScope() = default;
// Read it on the thread that built the scope; elsewhere the start value would be subtracted from a
// different thread's counter.
std::size_t AllocationScope::allocations() const { return tl_allocations - allocations_at_start_; }
std::size_t AllocationScope::deallocations() const {
  return tl_deallocations - deallocations_at_start_;
}
std::size_t thread_allocation_count() { return tl_allocations; }

}  // namespace orq::test

// Replacements of every global allocation function.
void* operator new(std::size_t n) { return counted_allocate(n, kDefault); }
void* operator new[](std::size_t n) { return counted_allocate(n, kDefault); }
void* operator new(std::size_t n, std::align_val_t a) {
  return counted_allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return counted_allocate(n, static_cast<std::size_t>(a));
}
// The nothrow forms turn the bad_alloc into null; the attempt still counts.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_allocate(n, kDefault); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_allocate(n, kDefault); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try { return counted_allocate(n, static_cast<std::size_t>(a)); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try { return counted_allocate(n, static_cast<std::size_t>(a)); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { counted_free(p, kDefault); }
void operator delete[](void* p) noexcept { counted_free(p, kDefault); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p, kDefault); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p, kDefault); }
void operator delete(void* p, std::align_val_t a) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
// A nothrow new expression calls these when the constructor throws, so that release is counted
// too.
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p, kDefault); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p, kDefault); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  counted_free(p, static_cast<std::size_t>(a));
}
