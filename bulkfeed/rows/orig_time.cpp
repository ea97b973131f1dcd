/*
 * Converts an event time to local clock and date texts through platform::localTime, then formats
 * each with snprintf into a kOrigTimeSize buffer, taking a negative result or one that fills the
 * buffer as a failure.
 */
#include "bulkfeed/rows/orig_time.h"

#include <cstdio>
#include <ctime>

#include "common/platform/clock.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "anaylztofile";
}

int GetOrigTime(uint32_t when, char* timeText, char* dayText)
{
    if (!timeText || !dayText) {
        RUN_LOG(LOG_ERROR, kSource, "param invalid");
        return -1;
    }
    struct tm parts {};
    if (!platform::localTime(time_t(when), parts)) {
        RUN_LOG(LOG_ERROR, kSource, "call localtime_s failed");
        return -1;
    }
    int n = std::snprintf(timeText, kOrigTimeSize, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (n < 0 || size_t(n) >= kOrigTimeSize) {
        RUN_LOG(LOG_ERROR, kSource, "call _snprintf for origTime failed");
        return -1;
    }
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    n = std::snprintf(dayText, kOrigTimeSize, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    if (n < 0 || size_t(n) >= kOrigTimeSize) {
        RUN_LOG(LOG_ERROR, kSource, "call _snprintf for origday failed");
        return -1;
    }
    return 0;
}
