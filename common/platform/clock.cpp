#include "common/platform/clock.h"

namespace platform {

struct tm localTime(time_t when)
{
    struct tm parts {};
    localtime_r(&when, &parts);
    return parts;
}

}  // namespace platform
