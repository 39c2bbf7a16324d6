#pragma once
// Paces the editor at 60 frames a second: a thread that waits on a high-resolution waitable timer
// for each sixtieth of a second since it started and posts one tick message to the editor window.
// It never touches the view; the window calls tickTaken before it handles the tick, and the
// thread posts only while no tick is pending, so at most one tick ever waits in the queue. Late
// frames are skipped, not queued.
//
// The thread is the system's own, not std::thread: the threads library linked into the module
// keeps two kernel handles for each thread it starts, which a host would lose each time it
// unloads the module.
#include <windows.h>

#include <atomic>

namespace orq::qelm {

class EditorFrameClock {
 public:
  EditorFrameClock() = default;
  ~EditorFrameClock();
  EditorFrameClock(const EditorFrameClock&) = delete;
  EditorFrameClock& operator=(const EditorFrameClock&) = delete;

  // Stops any previous run and starts posting message to target; false, cleaned up, when the
  // event, the timer or the thread cannot be made.
  bool start(HWND target, UINT message);
  // After it returns no tick is posted. Any number of calls.
  void stop();
  [[nodiscard]] bool running() const { return thread_ != nullptr; }

  // Window thread, before it handles a tick: the clock may post the next one.
  void tickTaken() { pending_.store(false); }
  // Whether a posted tick waits for the window.
  [[nodiscard]] bool tickPending() const { return pending_.load(); }
  // Ticks posted, and frames the thread woke for (posted or skipped), since construction; for
  // tests and timing.
  [[nodiscard]] unsigned long posted() const { return posted_.load(); }
  [[nodiscard]] unsigned long wakeups() const { return wakeups_.load(); }

 private:
  static DWORD WINAPI run(void* clock);

  HWND target_ = nullptr;
  UINT message_ = 0;
  HANDLE stopEvent_ = nullptr;
  HANDLE timer_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> pending_{false};
  std::atomic<unsigned long> posted_{0};
  std::atomic<unsigned long> wakeups_{0};
};

}  // namespace orq::qelm
