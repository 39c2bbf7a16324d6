// Calls a function periodically on the thread that started the timer, from that thread's message
// loop, so the function runs between the thread's other messages. Windows has such a timer; other
// platforms have no UI message loop this code can reach, and start() fails there.
#pragma once

#include <cstdint>

namespace orq::sdk_gap {

class UiThreadTimer {
public:
    using Callback = void (*)(void* context);

    UiThreadTimer() = default;
    ~UiThreadTimer();
    UiThreadTimer(const UiThreadTimer&) = delete;
    UiThreadTimer& operator=(const UiThreadTimer&) = delete;

    // Starts calling callback(context) every intervalMs on the calling thread; a running timer is
    // stopped first. False when the platform has no such timer.
    bool start(std::uint32_t intervalMs, Callback callback, void* context);

    // After stop() returns the callback is not called again; a call in progress on another thread
    // finishes first. Safe to call when not running.
    void stop();

    bool running() const { return id != 0; }

private:
    std::uintptr_t id = 0;
};

} // namespace orq::sdk_gap
