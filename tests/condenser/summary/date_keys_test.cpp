#include <gtest/gtest.h>

#include "condenser/summary/date_keys.h"

TEST(DateKeys, WeeksEndOnSaturday)
{
    struct Case { int day, week; } cases[] = {
        {20120322, 20120324},  // Thursday
        {20120324, 20120324},  // Saturday names its own week
        {20120325, 20120331},  // Sunday starts the next week
        {20121230, 20130105},  // week across the year end
        {20120226, 20120303},  // across a leap February
    };
    for (auto c : cases)
        EXPECT_EQ(WeekKey(c.day), c.week) << c.day;
}

TEST(DateKeys, MonthsEndOnTheirLastDay)
{
    struct Case { int day, month; } cases[] = {
        {20120322, 20120331}, {20000229, 20000229}, {21000215, 21000228},
        {20120201, 20120229}, {20130210, 20130228}, {20121201, 20121231}, {20120415, 20120430},
    };
    for (auto c : cases)
        EXPECT_EQ(MonthKey(c.day), c.month) << c.day;
}
