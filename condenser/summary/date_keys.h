#pragma once
// Date keys of the summary tables. Days are yyyymmdd integers; weeks run Sunday to Saturday and
// are named by their Saturday, months by their last day.

// The day itself when it is a Saturday, else the first Saturday after it.
int WeekKey(int day);

// The last day of the day's month (February has 29 days in Gregorian leap years).
int MonthKey(int day);

// True for yyyymmdd numbers of a real day of the years 1000 to 9999.
bool IsCalendarDate(int day);
