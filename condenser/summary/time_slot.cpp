#include "condenser/summary/time_slot.h"

#include <cstdio>
#include <cstring>

int TimeSlot(const char* text, size_t length)
{
    // A record too short for its time field has an empty view, whose pointer may be null.
    if (length == 0)
        return 0;
    // The text lies inside a record payload and need not end there: scan a bounded copy.
    char copy[64];
    size_t n = length < sizeof copy - 1 ? length : sizeof copy - 1;
    memcpy(copy, text, n);
    copy[n] = '\0';
    int hours = 0, minutes = 0;
    sscanf(copy, "%d%*[:]%d", &hours, &minutes);
    return int((static_cast<long long>(hours) * 60 + minutes) / 5);
}
