/*
 * Each pass of the loop sleeps in poll() until a descriptor is ready, the nearest timer is due or
 * the run's time is over, then calls ready event handlers first and due timers second.
 * Registration only edits two vectors, which the passes read afresh, so handlers may register and
 * unregister from inside their callbacks. There is no locking: everything belongs on one thread.
 */
#include "editor/linux/poll_run_loop.h"

#include <poll.h>

#include <algorithm>

namespace orq::qelm::test_editor {

using namespace Steinberg;
using Clock = std::chrono::steady_clock;

tresult PLUGIN_API PollRunLoop::registerEventHandler(Linux::IEventHandler* handler,
                                                     Linux::FileDescriptor fd) {
  if (!handler || fd < 0) return kInvalidArgument;
  eventHandlers_.push_back({handler, fd});
  return kResultOk;
}

tresult PLUGIN_API PollRunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
  // Drops every entry of this handler, so one registered for several descriptors loses them all.
  const auto removed = std::erase_if(eventHandlers_, [&](const EventHandler& e) {
    return e.handler.get() == handler;
  });
  return removed ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API PollRunLoop::registerTimer(Linux::ITimerHandler* handler,
                                              Linux::TimerInterval milliseconds) {
  if (!handler || milliseconds == 0) return kInvalidArgument;
  timers_.push_back({handler, milliseconds, Clock::now() + std::chrono::milliseconds(milliseconds)});
  return kResultOk;
}

tresult PLUGIN_API PollRunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
  const auto removed =
      std::erase_if(timers_, [&](const Timer& t) { return t.handler.get() == handler; });
  return removed ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API PollRunLoop::queryInterface(const TUID queried, void** obj) {
  if (!obj) return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(queried, Linux::IRunLoop::iid) ||
      FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
    *obj = static_cast<Linux::IRunLoop*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

void PollRunLoop::run(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  for (;;) {
    const auto now = Clock::now();
    // Checked only between passes: a slow handler can overrun the end, and a zero duration
    // dispatches nothing.
    if (now >= end) return;
    auto wake = end;
    for (const Timer& t : timers_) wake = std::min(wake, t.due);
    std::vector<pollfd> watched;
    for (const EventHandler& e : eventHandlers_) watched.push_back({e.fd, POLLIN, 0});
    // Rounded up: a wait cut short would spin until the timer is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    // An overdue timer gives a negative wait, which poll() would take as no timeout, hence the
    // clamp to 0.
    poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0)));

    // A handler may unregister itself or others: each is looked up again before its call.
    for (const pollfd& p : watched) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const auto found = std::find_if(eventHandlers_.begin(), eventHandlers_.end(),
                                      [&](const EventHandler& e) { return e.fd == p.fd; });
      if (found != eventHandlers_.end()) {
        // This reference keeps the handler alive if it unregisters itself during the call, which
        // also invalidates found.
        IPtr<Linux::IEventHandler> handler = found->handler;
        handler->onFDIsSet(p.fd);
      }
    }
    const auto fired = Clock::now();
    // Collected before any call, since onTimer() may change timers_ during iteration.
    std::vector<IPtr<Linux::ITimerHandler>> due;
    for (Timer& t : timers_) {
      if (t.due <= fired) {
        due.push_back(t.handler);
        // Missed ticks are not replayed one by one: a 10 ms timer due at 100 but reached at 135 is
        // next due at 135, not 110.
        t.due = std::max(t.due + std::chrono::milliseconds(t.milliseconds), fired);
      }
    }
    for (const auto& handler : due) {
      const bool registered = std::any_of(timers_.begin(), timers_.end(),
                                          [&](const Timer& t) { return t.handler == handler; });
      if (registered) handler->onTimer();
    }
  }
}

}  // namespace orq::qelm::test_editor
