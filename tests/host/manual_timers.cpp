#include "host/manual_timers.h"

#include "base/source/timer.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <vector>

namespace orq::test {

#if defined(_WIN32)

// The SDK's timers are the thread's own Win32 timers: dispatching this thread's messages for a
// little longer than their interval lets each of them run.
void installManualTimers() {}

int fireManualTimers()
{
    int fired = 0;
    const ULONGLONG end = GetTickCount64() + 50;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_TIMER | QS_POSTMESSAGE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_TIMER)
                ++fired;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return fired;
}

#else

namespace {

class ManualTimer;

// The timers that are running; only touched from the thread that plays the host's UI thread.
// Never destroyed: a timer held by a static object (a fuzz target's session) stops during exit,
// after the statics made later than that object are gone.
std::vector<ManualTimer*>& runningTimers()
{
    static auto* timers = new std::vector<ManualTimer*>;
    return *timers;
}

class ManualTimer final : public Steinberg::Timer {
public:
    explicit ManualTimer(Steinberg::ITimerCallback* target) : callback(target)
    {
        runningTimers().push_back(this);
    }
    ~ManualTimer() override { stop(); }

    void stop() override
    {
        auto& timers = runningTimers();
        timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        callback = nullptr;
    }

    void fire()
    {
        if (callback != nullptr)
            callback->onTimer(this);
    }

private:
    Steinberg::ITimerCallback* callback;
};

Steinberg::Timer* createManualTimer(Steinberg::ITimerCallback* callback, Steinberg::uint32)
{
    return callback != nullptr ? new ManualTimer(callback) : nullptr;
}

} // namespace

void installManualTimers() { Steinberg::InjectCreateTimerFunction(&createManualTimer); }

int fireManualTimers()
{
    // A callback may stop its own or another timer: fire a copy, skipping the stopped ones.
    const std::vector<ManualTimer*> timers = runningTimers();
    int fired = 0;
    for (ManualTimer* timer : timers) {
        const auto& running = runningTimers();
        if (std::find(running.begin(), running.end(), timer) == running.end())
            continue;
        timer->fire();
        ++fired;
    }
    return fired;
}

#endif

} // namespace orq::test
