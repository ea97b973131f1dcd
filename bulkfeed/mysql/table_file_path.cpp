#include "bulkfeed/mysql/table_file_path.h"

#include "common/mysql/server_paths.h"
#include "common/platform/path.h"

bool formatTableFilePath(char* buf, const char* base, const char* database, const char* table,
                         const char* extension)
{
    return platform::formatPath(buf, "%s\\%s\\%s\\%s%s", base, kMysqlDataSubdirectory, database, table, extension);
}
