#pragma once
// Clocks and sleeping, through the installed environment (env.h), so that tests can set the time.
#include <cstdint>
#include <ctime>

namespace platform {

// Seconds since 1970.
time_t now();
// Milliseconds of a clock that never goes back; for intervals and time limits.
int64_t monotonicMs();
void sleepMs(unsigned milliseconds);

// Local time of a moment.
struct tm localTime(time_t when);
// Local time of a moment into parts; false when the moment cannot be converted.
bool localTime(time_t when, struct tm& parts);

}  // namespace platform
