/*
 * Converts yyyymmdd integers to std::chrono dates and back. WeekKey adds the days up to Saturday,
 * a count that weekday subtraction keeps between 0 and 6, so Wednesday 20240103 gives 20240106.
 */
#include "condenser/summary/date_keys.h"

#include <chrono>

using namespace std::chrono;

namespace {
year_month_day toDate(int day)
{
    return year_month_day{year{day / 10000}, month{unsigned(day / 100 % 100)}, std::chrono::day{unsigned(day % 100)}};
}

int fromDate(const year_month_day& d)
{
    return int(d.year()) * 10000 + int(unsigned(d.month())) * 100 + int(unsigned(d.day()));
}
}  // namespace

int WeekKey(int day)
{
    sys_days date{toDate(day)};
    weekday wd{date};
    return fromDate(year_month_day{date + (Saturday - wd)});
}

int MonthKey(int day)
{
    year_month_day d = toDate(day);
    return fromDate(year_month_day{year_month_day_last{d.year(), month_day_last{d.month()}}});
}

bool IsCalendarDate(int day)
{
    // Numbers outside eight digits are refused before they are split.
    return day >= 10000101 && day <= 99991231 && toDate(day).ok();
}
