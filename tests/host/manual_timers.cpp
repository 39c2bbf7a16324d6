#include "host/manual_timers.h"

#include "base/source/timer.h"

#include <algorithm>
#include <vector>

namespace orq::test {

#if defined(_WIN32)

void installManualTimers() {}
int fireManualTimers() { return 0; }

#else

namespace {

class ManualTimer;

// The timers that are running; only touched from the thread that plays the host's UI thread.
std::vector<ManualTimer*>& runningTimers()
{
    static std::vector<ManualTimer*> timers;
    return timers;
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
