#pragma once
// Opening SQLite files by the program's own path names. SQLite takes file names in UTF-8; on
// Linux file names are bytes and UTF-8 by convention, so the path passes unchanged.
#include <sqlite3.h>

#include <string>

// The path in UTF-8; empty when it cannot be converted.
std::string ansiPathToUtf8(const std::string& path);

// sqlite3_open_v2 on the converted path. flags: SQLITE_OPEN_READONLY (1), or
// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE (6). Returns SQLite's result code; *db must be
// closed by the caller even on failure (when not null).
int sqlite3_open_v2_ansi(const char* path, int flags, sqlite3** db);
