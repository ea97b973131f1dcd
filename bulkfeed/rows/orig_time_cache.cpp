#include "bulkfeed/rows/orig_time_cache.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/platform/clock.h"

namespace {

constexpr uint32_t kHour = 3600;
constexpr uint32_t kDay = 86400;

uint32_t secondOfDay(const struct tm& parts)
{
    return uint32_t(parts.tm_hour) * 3600 + uint32_t(parts.tm_min) * 60 + uint32_t(parts.tm_sec);
}

bool plainClockTime(const struct tm& parts)
{
    return parts.tm_hour >= 0 && parts.tm_hour < 24 && parts.tm_min >= 0 && parts.tm_min < 60 &&
           parts.tm_sec >= 0 && parts.tm_sec < 60;
}

void twoDigits(char* out, uint32_t value)
{
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
}

}  // namespace

void COrigTimeCache::LookUpHour(uint32_t hourStart)
{
    m_looked = true;
    m_steady = false;
    m_hourStart = hourStart;
    struct tm first {};
    struct tm last {};
    if (!platform::localTime(time_t(hourStart), first) || !platform::localTime(time_t(hourStart) + kHour - 1, last))
        return;
    // The hour counts on from its start when both ends have one offset and lie the hour's
    // length apart on the clock (no leap second, no change of offset).
    if (first.tm_gmtoff != last.tm_gmtoff || !plainClockTime(first) || !plainClockTime(last) ||
        (secondOfDay(last) + kDay - secondOfDay(first)) % kDay != kHour - 1)
        return;
    int n = std::snprintf(m_dayText, sizeof m_dayText, "%04d%02d%02d", first.tm_year + 1900, first.tm_mon + 1,
                          first.tm_mday);
    if (n < 0 || size_t(n) >= sizeof m_dayText)
        return;
    m_startSecondOfDay = secondOfDay(first);
    m_steady = true;
}

int COrigTimeCache::Get(uint32_t when, char* timeText, char* dayText)
{
    if (timeText && dayText) {
        const uint32_t hourStart = when - when % kHour;
        if (!m_looked || hourStart != m_hourStart) {
            // The first time of an hour is converted alone: the hour is looked up only when a
            // second one follows, so times that jump from hour to hour cost no more than before.
            if (!m_hasCandidate || hourStart != m_candidateHour) {
                m_hasCandidate = true;
                m_candidateHour = hourStart;
                return GetOrigTime(when, timeText, dayText);
            }
            LookUpHour(hourStart);
        }
        const uint32_t second = m_startSecondOfDay + (when - hourStart);
        if (m_steady && second < kDay) {
            twoDigits(timeText, second / 3600);
            timeText[2] = ':';
            twoDigits(timeText + 3, second / 60 % 60);
            timeText[5] = ':';
            twoDigits(timeText + 6, second % 60);
            timeText[8] = '\0';
            std::memcpy(dayText, m_dayText, kOrigTimeSize);
            return 0;
        }
    }
    return GetOrigTime(when, timeText, dayText);
}
