#pragma once
// The upgrade date that the web front end records in update.ini ([9.4R7] update = yyyymmdd). The
// summary builder leaves alone the "1D" day tables of that day and the week and month tables up
// to its week and month.
#include <string>

// The date when none is given: every week and month table is filled.
constexpr int kNoUpgradeDate = 19700101;

// The upgrade date of the file, read once at start. kNoUpgradeDate when the file, the section or
// the key is missing or the value is empty. A value that is not a calendar date (99999999, for
// example) would pass over every week and month table: it is logged and taken as absent.
int ReadUpgradeDate(const std::string& updateIniPath);
