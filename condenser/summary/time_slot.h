#pragma once
// The five-minute slot of a time-of-day text "hh:mm:ss": (hours * 60 + minutes) / 5, with values
// that cannot be read taken as 0. So 00:00 to 00:04 is slot 0 and 23:55 to 23:59 slot 287.
#include <cstddef>

int TimeSlot(const char* text, size_t length);
