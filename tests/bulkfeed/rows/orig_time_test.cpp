// Local time texts of an event time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "bulkfeed/rows/orig_time.h"
#include "support/run_log_capture.h"

namespace {

// The fixture sets TZ to UTC and calls tzset before each test, so the expected texts do not depend
// on the zone of the machine.
class OrigTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The captured run log is checked for the refusal line.
    RunLogCapture log;
};

TEST_F(OrigTime, TimeAndDayTexts)
{
    struct Case {
        uint32_t when;
        const char* time;
        const char* day;
    } cases[] = {
        {0, "00:00:00", "19700101"},
        {1287145655, "12:27:35", "20101015"},
        {1287187199, "23:59:59", "20101015"},
        {0xFFFFFFFFu, "06:28:15", "21060207"},  // the 32-bit field is unsigned
    };
    // GetOrigTime writes the time as HH:MM:SS and the day as YYYYMMDD into buffers of
    // kOrigTimeSize.
    for (const Case& c : cases) {
        char timeText[kOrigTimeSize], dayText[kOrigTimeSize];
        ASSERT_EQ(GetOrigTime(c.when, timeText, dayText), 0);
        EXPECT_STREQ(timeText, c.time);
        EXPECT_STREQ(dayText, c.day);
    }
}

TEST_F(OrigTime, LocalTimeZoneApplies)
{
    // In POSIX TZ notation "CST-8" is eight hours east of UTC, so 23:59:59 UTC becomes 07:59:59 on
    // the next day.
    setenv("TZ", "CST-8", 1);
    tzset();
    char timeText[kOrigTimeSize], dayText[kOrigTimeSize];
    ASSERT_EQ(GetOrigTime(1287187199, timeText, dayText), 0);
    EXPECT_STREQ(timeText, "07:59:59");
    EXPECT_STREQ(dayText, "20101016");
}

TEST_F(OrigTime, AbsentBufferIsRefused)
{
    char text[kOrigTimeSize];
    // Either buffer being null returns -1 and logs "param invalid" at level 2.
    EXPECT_EQ(GetOrigTime(0, nullptr, text), -1);
    EXPECT_EQ(GetOrigTime(0, text, nullptr), -1);
    EXPECT_TRUE(log.hasLine(2, "param invalid"));
}

}  // namespace
