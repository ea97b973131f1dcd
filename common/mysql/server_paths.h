#pragma once
// Where the MySQL server lives. mysql_path.ini (section "mysql", key "path", names compared
// without regard to case) names the base directory of the installation; the server's data
// directory and the log store's log_data directory lie below it. Each program says where the
// file is: the loader in the parent of its program directory, the summary builder in the parent
// of its working directory.
//
// A table exists when its .frm file exists in the data directory. Names keep their case: the
// server runs with lower_case_table_names=0, so the file carries the table name exactly as given.
#include <string>

constexpr const char* kMysqlPathIniName = "mysql_path.ini";
// Below the base directory, in the system's own notation.
constexpr const char* kMysqlDataSubdirectory = "MYSQL\\MySQL Server 5.0\\data";

struct MysqlServerPaths {
    bool iniRead = false;  // mysql_path.ini could be read
    std::string base;      // its "path"; empty when the section or the key is missing

    // Texts of the two directories, written with separator: base + "\\MYSQL\\MySQL Server 5.0\\data"
    // and base + "\\log_data\\"; relative ("MYSQL\\MySQL Server 5.0\\data", "log_data\\") when
    // the file could not be read. Paths built from them reach the file system through
    // platform::formatPath, which turns every "\\" into "/"; the separator matters only where a
    // text appears in a message.
    std::string dataDirectory(char separator = '\\') const;
    std::string logDataDirectory(char separator = '\\') const;
};

// Reads the file at iniPath (written with "\\" or "/").
MysqlServerPaths readMysqlServerPaths(const std::string& iniPath);

// The directory above programDirectory, with its trailing separator: programDirectory (one
// trailing separator ignored) cut after its last "\\", or without one after its last "/".
// False when it holds no separator.
bool parentDirectory(const std::string& programDirectory, std::string& parent);

// True exactly when dir/dbName/tbName.frm exists, the names written as the server writes them
// (table_file_name.h). An absent argument writes
// "param invalid, dir OR dbName OR tbName NULL\tshowtables, 218" to standard error and answers
// false; so do a name the server's file naming cannot be known for (non-ASCII) and a path that
// does not fit the path buffer.
bool showtables(const char* dir, const char* dbName, const char* tbName);
