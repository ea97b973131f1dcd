// The local time texts of a stream of event times, looked up once per hour, against the plain
// conversion of every single time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bulkfeed/rows/orig_time.h"
#include "bulkfeed/rows/orig_time_cache.h"
#include "support/run_log_capture.h"

namespace {

class OrigTimeCache : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const char* saved = getenv("TZ");
        m_hadZone = saved != nullptr;
        if (saved)
            m_savedZone = saved;
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_hadZone)
            setenv("TZ", m_savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Both texts of the cache equal those of GetOrigTime.
    void expectSame(COrigTimeCache& cache, uint32_t when)
    {
        char time[kOrigTimeSize], day[kOrigTimeSize], plainTime[kOrigTimeSize], plainDay[kOrigTimeSize];
        ASSERT_EQ(cache.Get(when, time, day), 0) << when;
        ASSERT_EQ(GetOrigTime(when, plainTime, plainDay), 0) << when;
        ASSERT_STREQ(time, plainTime) << GetParam() << " at " << when;
        ASSERT_STREQ(day, plainDay) << GetParam() << " at " << when;
    }

    static long offsetAt(uint32_t when)
    {
        time_t t = time_t(when);
        struct tm parts {};
        localtime_r(&t, &parts);
        return parts.tm_gmtoff;
    }

    RunLogCapture log;

private:
    bool m_hadZone = false;
    std::string m_savedZone;
};

// Fault caught: a time counted on from a cached hour or day across a change of offset (summer
// time beginning or ending, half-hour shifts, zones whose day ends inside a UTC hour) gives the
// wrong local time or date.
TEST_P(OrigTimeCache, EqualsThePlainConversionAcrossOffsetChanges)
{
    const uint32_t yearStart = 1325376000;  // 2012-01-01 00:00:00 UTC
    const uint32_t yearEnd = yearStart + 366u * 86400u;
    std::vector<uint32_t> changes;
    COrigTimeCache cache;
    for (uint32_t when = yearStart; when < yearEnd; when += 599) {
        expectSame(cache, when);
        if (when > yearStart && offsetAt(when) != offsetAt(when - 599))
            changes.push_back(when);
    }
    const std::string zone = GetParam();
    if (zone == "Europe/Berlin" || zone == "Australia/Lord_Howe" || zone == "America/St_Johns") {
        ASSERT_EQ(changes.size(), 2u) << "the zone's summer time is missing: " << GetParam();
    }
    for (uint32_t change : changes) {
        for (uint32_t when = change - 2 * 3600; when < change + 3600; ++when)
            expectSame(cache, when);
        for (uint32_t when = change + 3600; when > change - 2 * 3600; when -= 13)
            expectSame(cache, when);
    }
    // Every second of the two days around the leap second at the end of June 2012 (counted by the
    // "right/" zones), days which in a half-hour zone end inside a UTC hour.
    for (uint32_t when = yearStart + 181u * 86400u; when < yearStart + 183u * 86400u; ++when)
        expectSame(cache, when);
}

// Fault caught: hours at the ends of the 32-bit range (the first, the one of 2^31, the last,
// where the hour's end lies past the range) converted wrongly or out of order.
TEST_P(OrigTimeCache, EqualsThePlainConversionAtTheEndsOfTheRange)
{
    const uint32_t edges[] = {0u,          1u,          3599u,       3600u,       86399u,      86400u,
                              2147483647u, 2147483648u, 4294963200u, 4294967294u, 4294967295u, 4294963199u,
                              0u,          4294967295u, 2147483648u, 1u};
    COrigTimeCache cache;
    for (uint32_t when : edges)
        expectSame(cache, when);
}

INSTANTIATE_TEST_SUITE_P(Zones, OrigTimeCache,
                         ::testing::Values("UTC", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata",
                                           "America/St_Johns", "right/UTC"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '/' || c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
