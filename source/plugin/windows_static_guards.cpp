// The guards of function-local statics for the Windows module, on a slim reader/writer lock.
//
// The C++ runtime is linked into the module, so every load of the module brings its own copy.
// That copy's guards wake waiting threads through a condition variable of the threads library,
// created on the first guarded initialisation as two kernel semaphores and never closed: each
// load and unload of the module would leave two handles in the host's process. A slim lock and
// a condition variable of the system need no handle and nothing to free, and defining the three
// guard functions here keeps the runtime's own from being linked.
//
// The guard is the 64-bit object of the Itanium C++ ABI: its first byte says "initialised",
// and the second, which the ABI leaves to the implementation, says "being initialised".
#include <windows.h>

#include <cstdint>

namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardChanged = CONDITION_VARIABLE_INIT;

unsigned char* initialisedByte(std::int64_t* guard) {
  return reinterpret_cast<unsigned char*>(guard);
}

unsigned char* busyByte(std::int64_t* guard) { return reinterpret_cast<unsigned char*>(guard) + 1; }

}  // namespace

extern "C" {

// 1: the caller initialises the static and then calls release (or abort if that throws);
// 0: it is initialised already. Another thread initialising it is waited for.
int __cxa_guard_acquire(std::int64_t* guard) {
  if (__atomic_load_n(initialisedByte(guard), __ATOMIC_ACQUIRE) != 0) return 0;
  AcquireSRWLockExclusive(&guardLock);
  for (;;) {
    if (__atomic_load_n(initialisedByte(guard), __ATOMIC_RELAXED) != 0) {
      ReleaseSRWLockExclusive(&guardLock);
      return 0;
    }
    if (*busyByte(guard) == 0) {
      *busyByte(guard) = 1;
      ReleaseSRWLockExclusive(&guardLock);
      return 1;
    }
    SleepConditionVariableSRW(&guardChanged, &guardLock, INFINITE, 0);
  }
}

void __cxa_guard_release(std::int64_t* guard) {
  AcquireSRWLockExclusive(&guardLock);
  *busyByte(guard) = 0;
  __atomic_store_n(initialisedByte(guard), 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardChanged);
}

// The initialisation threw: the next caller tries again.
void __cxa_guard_abort(std::int64_t* guard) {
  AcquireSRWLockExclusive(&guardLock);
  *busyByte(guard) = 0;
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardChanged);
}

}  // extern "C"
