/*
 * Forwards the clock functions to the installed Env and converts moments to local time with the
 * reentrant localtime_r.
 */
#include "common/platform/clock.h"

#include "common/platform/env.h"

namespace platform {

time_t now() { return env().now(); }
int64_t monotonicMs() { return env().monotonicMs(); }
void sleepMs(unsigned milliseconds) { env().sleepMs(milliseconds); }

struct tm localTime(time_t when)
{
    // The parts are zeroed first, so a moment localtime_r cannot convert gives all-zero fields.
    struct tm parts {};
    localtime_r(&when, &parts);
    return parts;
}

bool localTime(time_t when, struct tm& parts) { return localtime_r(&when, &parts) != nullptr; }

}  // namespace platform
