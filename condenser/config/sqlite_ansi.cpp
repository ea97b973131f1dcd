#include "condenser/config/sqlite_ansi.h"

std::string ansiPathToUtf8(const std::string& path)
{
    return path;
}

int sqlite3_open_v2_ansi(const char* path, int flags, sqlite3** db)
{
    std::string utf8 = ansiPathToUtf8(path ? path : "");
    // SQLite would take an empty name for a private temporary database: never what is meant.
    if (utf8.empty()) {
        *db = nullptr;
        return SQLITE_CANTOPEN;
    }
    return sqlite3_open_v2(utf8.c_str(), db, flags, nullptr);
}
