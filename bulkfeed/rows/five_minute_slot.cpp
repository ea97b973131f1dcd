#include "bulkfeed/rows/five_minute_slot.h"

#include <cstdio>
#include <cstring>

int FiveMinuteSlot(std::string_view timeText)
{
    // The time view of a record too short for its time field is empty, its pointer possibly null.
    if (timeText.empty())
        return 0;
    // The common "hh:mm:ss": read directly, as the scan below would.
    auto digit = [&](size_t i) { return timeText.size() > i && timeText[i] >= '0' && timeText[i] <= '9'; };
    auto twoDigits = [&](size_t i) { return (timeText[i] - '0') * 10 + (timeText[i + 1] - '0'); };
    if (digit(0) && digit(1) && timeText.size() > 2 && timeText[2] == ':' && digit(3) && digit(4) &&
        timeText.size() > 5 && timeText[5] == ':' && digit(6))
        return (twoDigits(0) * 60 + twoDigits(3)) / 5;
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
