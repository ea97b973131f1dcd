#pragma once
// What the bulk load and the table repair work on. The pipeline owns every part of it; the load
// and repair classes only refer to it, so the pipeline and a test can each hand them its own.
#include <mysql.h>

#include <string>

#include "bulkfeed/mysql/mysql_open.h"

struct LoadPaths {
    std::string programDirectory;  // holds config/dbconf.ini
    std::string rootDirectory;     // its parent, with the separator: holds hx/xml/gwlog.xml
    std::string dataRoot;          // the base named by mysql_path.ini: the server's data, log_data
};

struct LoadContext {
    LoaderMysql& mysql;         // the connection; opened and closed here as the load needs
    const LoadPaths& paths;
    std::string& databaseName;  // the account whose rows are loaded
    std::string& tableName;     // m_tablename: the table of the last load (the one to recover)
};

// Runs a statement on the open connection (MySqlAccess::Query) and frees any result it has:
// 0 (done, with or without rows), -222 when no connection is open, or the error number.
int RunStatement(LoadContext& ctx, const std::string& statement);

// "`name`", a backquote inside doubled: an identifier in a statement.
std::string QuoteIdentifier(const std::string& name);

// A table name the loader makes statements and file names with: 1 to 64 letters, digits or '_'.
bool IsLoaderTableName(const std::string& name);

// Error numbers that mean the connection is lost or the statement was cut off, not that the
// table is damaged: the client's 2000..2054, 1317 (query interrupted), 1927 (connection killed,
// MariaDB), 1053 (server shutting down) and 5.
bool IsConnectionError(int error);

// Text escaped for a quoted string in a statement on the open connection (its character set);
// with no connection, escaped for the client library's default.
std::string EscapeString(LoadContext& ctx, const std::string& text);
