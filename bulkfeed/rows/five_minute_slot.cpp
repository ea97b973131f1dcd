#include "bulkfeed/rows/five_minute_slot.h"

#include <cstdio>
#include <cstring>

int FiveMinuteSlot(std::string_view timeText)
{
    // The time view of a record too short for its time field is empty, its pointer possibly null.
    if (timeText.empty())
        return 0;
    // The text lies in a record and need not end there: scan a bounded, terminated copy. The
    // format reads at most 8 characters after leading blanks.
    char copy[64];
    size_t n = timeText.size() < sizeof copy - 1 ? timeText.size() : sizeof copy - 1;
    std::memcpy(copy, timeText.data(), n);
    copy[n] = '\0';
    int hours = 0, minutes = 0, seconds = 0;
    if (std::sscanf(copy, "%02d:%02d:%02d", &hours, &minutes, &seconds) != 3)
        return 0;
    return (hours * 60 + minutes) / 5;
}
