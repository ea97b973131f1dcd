#pragma once
// The completeness check: data files of a type are numbered without gaps, so a gap means files
// are missing. Every account's devices are walked, the newest eight days of each examined, and
// each missing file is reported in the run log and in the alarm file. The check only reads the
// store. Messages carry the source names "loadaction" (the walk over accounts) and
// "logreadercompletion" (devices, days, types).
#include <string>

#include "bulkfeed/checks/alarm_file.h"

struct CompletionCheckPaths {
    std::string listPath;    // the account file
    std::string dataRoot;    // the SQL path, which holds "log_data"
    std::string modulePath;  // the running program's full path (where the alarm file goes)
};

// 0, or 3 when the account file cannot be read. A device that cannot be checked is logged and
// passed over: the others are still checked.
int CheckDatFileCompletion(const CompletionCheckPaths& paths);

// 1 when a data file is missing in one of the newest 8 days of the device, 0 when none is, -1 on
// failure. checkOneDate does the same for the seven types of a day, checkOneType for one type.
int checkCompletion(const char* deviceDirectory, AlarmNotice& notice);
int checkOneDate(const char* dayDirectory, AlarmNotice& notice);
int checkOneType(const char* typeDirectory, AlarmNotice& notice);
