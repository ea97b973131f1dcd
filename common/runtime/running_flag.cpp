#include "common/runtime/running_flag.h"

#include <algorithm>

#include "common/platform/clock.h"

std::atomic<int> g_running{1};

bool pauseWhileRunning(unsigned milliseconds)
{
    // Short steps, so that a service manager's stop ends the process within a fraction of a second.
    constexpr unsigned kStep = 200;
    for (unsigned slept = 0; slept < milliseconds && isRunning(); slept += kStep)
        platform::sleepMs(std::min(kStep, milliseconds - slept));
    return isRunning();
}
