#pragma once
// Local time texts of an event time (seconds since 1970), as the I rows carry them.
#include <cstddef>
#include <cstdint>

constexpr size_t kOrigTimeSize = 24;

// Writes the local time of day of when as "%02d:%02d:%02d" into timeText and the local date as
// "%04d%02d%02d" into dayText, both buffers of kOrigTimeSize bytes. 0, or -1 (logged) when a
// buffer is absent or the time cannot be converted.
int GetOrigTime(uint32_t when, char* timeText, char* dayText);
