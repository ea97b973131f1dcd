/*
 * Builds the load-file path for a table letter and date number, in the memory disk directory when
 * pathApply is set, else under the data root's tmp directory.
 */
#include "bulkfeed/rows/load_file_name.h"

#include "common/logstore/log_store_format.h"
#include "common/platform/path.h"

bool formatLoadFileName(char* buf, const LoadFileSettings& settings, char letter, int date)
{
    if (settings.pathApply)
        return platform::formatPath(buf, "%s\\%c%d.tmp", settings.memDiskPath.c_str(), letter, date);
    return platform::formatPath(buf, "%s\\%s\\tmp\\%c%d.tmp", settings.sqlPath.c_str(), logstore::kLogDataDirectory,
                                letter, date);
}
