#pragma once
// Walks the table checks use to decide which days need attention: the days whose data changed
// recently, and whether every device has data for a day and type. They only read the store.
// Messages carry the source name "checkutility".
#include <string>
#include <vector>

// The days among the 365 before today (yesterday first, stepped by the calendar) whose type
// directories changed within the last interval days; a day is listed once for every such type
// (up to seven times, one after the other). 0, or -1 when a directory's time cannot be read.
int getAllDatesFromDevid(std::vector<int>& dates, const char* deviceDirectory, int interval);

// 1 when a file directory ("<type>/<n>", n = 0, 1, ... while they exist) changed within the last
// interval days, 0 when not or when there is none, -1 when a time cannot be read.
int isNeedToCheckFileOrDir(const char* typeDirectory, int interval);

// True when every device of the list has a first data file of at least 16 bytes for the day and
// type ("<first>/<second>/<device>/<date>/<letter>/0/0.dat"); true for an empty list.
bool allDevicesHaveData(const char* firstPart, const char* secondPart, const std::vector<std::string>& devices,
                        int date, char letter);
