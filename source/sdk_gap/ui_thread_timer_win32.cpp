// Win32 thread timers: SetTimer without a window posts WM_TIMER to the starting thread's queue,
// and DispatchMessage calls timerProc there. A thread timer's procedure gets no context, so the
// running timers are kept in a process-wide table keyed by thread and timer id.
//
// The table's lock is held while a callback runs: stop() from another thread then waits for the
// call to finish, and a timer that is already stopped is never called. It is recursive because a
// callback may stop its own timer.
#include "sdk_gap/ui_thread_timer.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace orq::sdk_gap {
namespace {

struct Entry {
    const UiThreadTimer* owner;
    DWORD thread;
    UINT_PTR timer;
    UiThreadTimer::Callback callback;
    void* context;
};

std::recursive_mutex& tableMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::vector<Entry>& table()
{
    static std::vector<Entry> entries;
    return entries;
}

void CALLBACK timerProc(HWND /*window*/, UINT /*message*/, UINT_PTR timer, DWORD /*time*/)
{
    const std::lock_guard lock(tableMutex());
    const DWORD thread = GetCurrentThreadId();
    for (const Entry& entry : table()) {
        if (entry.thread == thread && entry.timer == timer) {
            entry.callback(entry.context);
            return;
        }
    }
    // Stopped from another thread, which could not kill this thread's timer: kill it here.
    KillTimer(nullptr, timer);
}

} // namespace

UiThreadTimer::~UiThreadTimer()
{
    stop();
}

bool UiThreadTimer::start(std::uint32_t intervalMs, Callback callback, void* context)
{
    stop();
    if (callback == nullptr)
        return false;
    const std::lock_guard lock(tableMutex());
    const UINT_PTR timer = SetTimer(nullptr, 0, intervalMs, &timerProc);
    if (timer == 0)
        return false;
    try {
        table().push_back({this, GetCurrentThreadId(), timer, callback, context});
    } catch (...) {
        KillTimer(nullptr, timer);
        return false;
    }
    id = timer;
    return true;
}

void UiThreadTimer::stop()
{
    if (id == 0)
        return;
    const std::lock_guard lock(tableMutex());
    auto& entries = table();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (entry->owner == this) {
            // A thread timer can only be killed by its own thread; elsewhere timerProc does it.
            if (entry->thread == GetCurrentThreadId())
                KillTimer(nullptr, entry->timer);
            entries.erase(entry);
            break;
        }
    }
    id = 0;
}

} // namespace orq::sdk_gap
