// Platforms without a UI message loop reachable from here: the timer never runs.
#include "sdk_gap/ui_thread_timer.h"

namespace orq::sdk_gap {

UiThreadTimer::~UiThreadTimer() = default;

bool UiThreadTimer::start(std::uint32_t /*intervalMs*/, Callback /*callback*/, void* /*context*/)
{
    return false;
}

void UiThreadTimer::stop() {}

} // namespace orq::sdk_gap
