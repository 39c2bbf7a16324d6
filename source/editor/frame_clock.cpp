/*
 * A worker thread turns timer wakes into window messages, computing every deadline from one start
 * reading so that errors do not add up. An atomic flag passes between the thread, which sets it
 * before posting, and the window, which clears it. Stopping waits for the thread to end before
 * closing the handles it waits on.
 */
#include "editor/frame_clock.h"

#include <algorithm>

namespace orq::qelm {
namespace {
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which older headers lack.
constexpr DWORD kHighResolutionTimer = 0x00000002;
}  // namespace

EditorFrameClock::~EditorFrameClock() { stop(); }

bool EditorFrameClock::start(HWND target, UINT message) {
  stop();
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
  if (!timer_) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (!stopEvent_ || !timer_) {
    stop();
    return false;
  }
  target_ = target;
  message_ = message;
  thread_ = CreateThread(nullptr, 0, &EditorFrameClock::run, this, 0, nullptr);
  if (!thread_) {
    stop();
    return false;
  }
  return true;
}

void EditorFrameClock::stop() {
  if (stopEvent_) SetEvent(stopEvent_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (timer_) {
    CancelWaitableTimer(timer_);
    CloseHandle(timer_);
    timer_ = nullptr;
  }
  if (stopEvent_) {
    CloseHandle(stopEvent_);
    stopEvent_ = nullptr;
  }
  pending_.store(false);
}

DWORD WINAPI EditorFrameClock::run(void* self) {
  auto* clock = static_cast<EditorFrameClock*>(self);
  const HWND target = clock->target_;
  const UINT message = clock->message_;
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const long long f = frequency.QuadPart;
  const long long s = start.QuadPart;
  long long k = 1;
  const HANDLE waits[2] = {clock->stopEvent_, clock->timer_};
  for (;;) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // 100 ns units until the k-th sixtieth of a second after the start.
    long long due = (k * f / 60 + s - now.QuadPart) * 10000000 / f;
    // Negative due times are relative and others absolute, so a deadline already passed becomes
    // the shortest relative wait, 100 ns.
    if (due < 2) due = 1;
    LARGE_INTEGER relative;
    relative.QuadPart = -due;
    if (!SetWaitableTimer(clock->timer_, &relative, 0, nullptr, nullptr, FALSE)) return 0;
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    clock->wakeups_.fetch_add(1);
    if (!clock->pending_.exchange(true)) {
      if (PostMessageW(target, message, 0, 0)) {
        clock->posted_.fetch_add(1);
      } else {
        // Without this, a failed post would leave the flag set and block later ticks.
        clock->pending_.store(false);
      }
    }
    QueryPerformanceCounter(&now);
    // A wake 50 ms after the start gives 3 + 1, so k goes from 1 to 4; k + 1 wins after an early
    // wake, so no deadline repeats.
    k = std::max(k + 1, (now.QuadPart - s) * 60 / f + 1);
  }
}

}  // namespace orq::qelm
