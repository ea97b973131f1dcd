#pragma once
// Local time.
#include <ctime>

namespace platform {

struct tm localTime(time_t when);

}  // namespace platform
