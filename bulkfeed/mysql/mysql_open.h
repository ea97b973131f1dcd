#pragma once
// How the bulk loader opens its one MySQL connection: the settings come from config/dbconf.ini
// under the program directory (section DB_CONFIG: SQLPort, SQLServer, SQLUser, SQLPWD, the
// password enciphered), and where the server is installed from mysql_path.ini in the directory
// above it. The loader keeps a LoaderMysql and passes it with its program directory.
#include <memory>
#include <string>

#include "bulkfeed/mysql/mysql_access.h"

// The loader's connection state: the parameter record that the connection reads, and the
// connection itself (none while closed). params is declared first so it outlives the connection.
struct LoaderMysql {
    MysqlConnParams params;
    std::unique_ptr<MySqlAccess> connection;
};

// The four DB_CONFIG values as stored.
struct DbConfValues {
    std::string port;
    std::string server;
    std::string user;
    std::string password;  // enciphered
};

// Reads programDirectory + "config\\dbconf.ini". All values are cleared first; false (after
// " %s %d Read file failed") when the file cannot be read.
bool ReadDbConf(const std::string& programDirectory, DbConfValues& values);

// 1 when a connection to dbname is open (also when one already was), 0 otherwise with the
// client library's error number in err (err unchanged when no connect was attempted). A null
// dbname is a fatal programming error: logged, exit status 1.
int OpenMysql(LoaderMysql& db, const std::string& programDirectory, const char* dbname, int& err);

// Closes and frees the connection; the logging variant first writes " %s %d close mysql now".
void CloseMysql(LoaderMysql& db);
void CloseMysqlAndLog(LoaderMysql& db);

// The server's base directory: "path" of section "mysql" in mysql_path.ini (read with CIniFile)
// in the directory above programDirectory, or "" after logging why not. rootDirectory receives
// that directory with its trailing separator (left unchanged when there is none).
std::string GetSqlPath(const std::string& programDirectory, std::string& rootDirectory);
