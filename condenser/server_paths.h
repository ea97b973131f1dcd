#pragma once
// Where the summary builder finds the log store and the MySQL data directory: both lie under the
// base directory that "..\\mysql_path.ini" (relative to the current directory, section "mysql",
// key "path") names. The texts keep the builder's "\\" separators; paths built from them reach
// the file system through platform::formatPath, which turns them into "/".
#include <string>

struct CondenserServerPaths {
    std::string logDataDirectory;    // base + "\\log_data\\", or "log_data\\" without the file
    std::string mysqlDataDirectory;  // base + "\\MYSQL\\MySQL Server 5.0\\data", or relative
};

constexpr const char* kCondenserMysqlPathIni = "..\\mysql_path.ini";

// A missing section or key gives an empty base.
CondenserServerPaths readCondenserServerPaths(const std::string& iniPath = kCondenserMysqlPathIni);
