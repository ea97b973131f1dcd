/*
 * Reads the base directory from the ini file and builds both paths under it. A path that cannot be
 * formatted, or a file that fails to load, keeps the relative defaults.
 */
#include "condenser/server_paths.h"

#include "common/config/ini_store.h"
#include "common/platform/path.h"

CondenserServerPaths readCondenserServerPaths(const std::string& iniPath)
{
    CondenserServerPaths paths{"log_data\\", "MYSQL\\MySQL Server 5.0\\data"};
    char fileName[platform::kPathBufferSize];
    IniStore store;
    if (!platform::formatPath(fileName, "%s", iniPath.c_str()) || store.load(fileName) != 0)
        return paths;
    char base[1024];
    store.get("mysql", "path", base, sizeof base, "");
    paths.logDataDirectory = std::string(base) + "\\log_data\\";
    paths.mysqlDataDirectory = std::string(base) + "\\MYSQL\\MySQL Server 5.0\\data";
    return paths;
}
