#pragma once
// Where the MySQL server lives: mysql_path.ini in the parent of the program directory names the
// base directory (section "mysql", key "path"); the data directory lies below it. A table exists
// when its .frm file exists in the data directory. Names keep their case: the server runs with
// lower_case_table_names=0, so the file carries the table name exactly as given.
#include <cstddef>
#include <string>

constexpr const char* kMysqlPathIniName = "mysql_path.ini";
constexpr const char* kMysqlDataSubdirectory = "MYSQL/MySQL Server 5.0/data";

// The directory above programDirectory, with its trailing separator: programDirectory (one
// trailing separator ignored) cut after its last "\\", or without one after its last "/".
// False when it holds no separator.
bool parentDirectory(const std::string& programDirectory, std::string& parent);

// The data directory as the loader's connection computes it: base + "/MYSQL/MySQL Server 5.0/data"
// with the base from mysql_path.ini in the parent of programDirectory (read with IniStore);
// "MYSQL/MySQL Server 5.0/data", relative to the current directory, when that file cannot be
// read; a missing section or key gives an empty base.
std::string mysqlDataDirectory(const std::string& programDirectory);

// True exactly when dir/dbName/tbName.frm exists. An absent argument writes
// "param invalid, dir OR dbName OR tbName NULL\tshowtables, 218" to standard error and answers
// false; so does a path that does not fit the path buffer.
bool showtables(const char* dir, const char* dbName, const char* tbName);

// "<base>\\MYSQL\\MySQL Server 5.0\\data\\<database>\\<table><extension>" (".MYD", ".MYI",
// ".frm") into a path buffer (platform::kPathBufferSize bytes), "/"-separated. False when it does
// not fit.
bool formatTableFilePath(char* buf, const char* base, const char* database, const char* table,
                         const char* extension);
