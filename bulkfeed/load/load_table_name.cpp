/*
 * Maps a load file's path to its table and picks the replace or ignore keyword for the table's
 * rows.
 */
#include "bulkfeed/load/load_table_name.h"

#include "bulkfeed/oprlog/oprlog_format.h"

namespace {
constexpr size_t kDayTableNameLength = 9;
}

std::string LoadTableName(const std::string& path)
{
    size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return "";
    std::string fileName = path.substr(separator + 1);
    if (fileName.find(kOprlogNameMarker) != std::string::npos)
        return kOprlogTable;
    // A file name shorter than nine characters is taken whole.
    return fileName.substr(0, kDayTableNameLength);
}

const char* InsertWayFor(const std::string& table)
{
    if (table == "AcConfig" || table == "UserName" || table == "TimeInfo")
        return "replace";
    return "ignore";
}
