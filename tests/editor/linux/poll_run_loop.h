#pragma once
// The host's run loop as a Linux DAW offers it to a plug-in view: file descriptors watched with
// poll() and timers, all run on the calling (UI) thread while the test pumps it. It holds a
// reference on each registered handler, as hosts do.
#include <chrono>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace orq::qelm::test_editor {

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class PollRunLoop : public Steinberg::Linux::IRunLoop {
 public:
  PollRunLoop() = default;
  PollRunLoop(const PollRunLoop&) = delete;
  PollRunLoop& operator=(const PollRunLoop&) = delete;
  virtual ~PollRunLoop() = default;

  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult PLUGIN_API unregisterEventHandler(
      Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(
      Steinberg::Linux::ITimerHandler* handler,
      Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  // The loop lives in the test: references are not counted.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  // Runs handlers and timers for the given time.
  void run(std::chrono::milliseconds duration);
  // Runs until the condition holds or the time is over; answers the condition.
  template <class Condition>
  bool runUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      run(std::chrono::milliseconds(5));
    }
    return true;
  }

  struct EventHandler {
    Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
    Steinberg::Linux::FileDescriptor fd = -1;
  };
  struct Timer {
    Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
    Steinberg::Linux::TimerInterval milliseconds = 0;
    std::chrono::steady_clock::time_point due;
  };
  [[nodiscard]] const std::vector<EventHandler>& eventHandlers() const { return eventHandlers_; }
  [[nodiscard]] const std::vector<Timer>& timers() const { return timers_; }

 private:
  std::vector<EventHandler> eventHandlers_;
  std::vector<Timer> timers_;
};

#pragma GCC diagnostic pop

}  // namespace orq::qelm::test_editor
