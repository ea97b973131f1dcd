/*
 * Formats the file paths of a table in the server's data directory and of its .frm backup. The
 * data-file paths first turn the database and table names into their on-disk forms through
 * fileNames. The backup path uses the names as given, after isComponent checks that each one stays
 * a single path component. Each function empties the buffer when a name is refused.
 */
#include "bulkfeed/mysql/table_file_path.h"

#include <cstring>
#include <string>

#include "common/logstore/log_store_format.h"
#include "common/mysql/server_paths.h"
#include "common/mysql/table_file_name.h"
#include "common/platform/path.h"

namespace {

// A name that stays one path component.
bool isComponent(const char* name)
{
    // Refuses null, empty, "." and "..", and any name that contains either slash.
    return name && name[0] != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/') &&
           !strchr(name, '\\');
}

bool fileNames(const char* database, const char* table, std::string& dbFile, std::string& tableFile)
{
    return database && table && tableFileName(database, dbFile) && tableFileName(table, tableFile);
}

}  // namespace

bool formatTableFilePath(char* buf, const char* base, const char* database, const char* table,
                         const char* extension)
{
    std::string dbFile, tableFile;
    if (!fileNames(database, table, dbFile, tableFile)) {
        // The buffer is emptied so that a caller never sees a path left over from an earlier call.
        buf[0] = '\0';
        return false;
    }
    return platform::formatPath(buf, "%s\\%s\\%s\\%s%s", base, kMysqlDataSubdirectory, dbFile.c_str(),
                                tableFile.c_str(), extension);
}

bool formatPartitionFilePath(char* buf, const char* base, const char* database, const char* table,
                             const char* part, int number, const char* extension)
{
    std::string dbFile, tableFile;
    if (!fileNames(database, table, dbFile, tableFile)) {
        buf[0] = '\0';
        return false;
    }
    return platform::formatPath(buf, "%s\\%s\\%s\\%s%s%d%s", base, kMysqlDataSubdirectory, dbFile.c_str(),
                                tableFile.c_str(), part, number, extension);
}

bool formatFrmBackupPath(char* buf, const char* base, const char* database, const char* table)
{
    // A one-letter table name is refused, because its day part would be empty.
    if (!isComponent(database) || !isComponent(table) || table[1] == '\0') {
        buf[0] = '\0';
        return false;
    }
    // For table "Tabc" the day is "abc"; "oprlog" keeps its whole name.
    const char* day = strcmp(table, "oprlog") == 0 ? table : table + 1;
    return platform::formatPath(buf, "%s\\%s\\%s\\%s\\frm\\%s.frm", base, logstore::kLogDataDirectory, database, day,
                                table);
}
