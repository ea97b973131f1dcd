/*
 * Builds and opens the loader's MySQL connection from its settings files. ReadDbConf reads the
 * four DB_CONFIG values. OpenMysql fills db.params from them, with the password deciphered, and
 * then creates and opens a MySqlAccess that reads those params by reference. A failure to read or
 * decipher the settings is only logged, and the connect is still tried with whatever values are
 * left. GetSqlPath reads the server's base directory from mysql_path.ini above the program
 * directory.
 */
#include "bulkfeed/mysql/mysql_open.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bulkfeed/config/ini_file.h"
#include "common/mysql/server_paths.h"
#include "common/platform/path.h"
#include "common/platform/process.h"
#include "common/runtime/run_log.h"
#include "bulkfeed/mysql/sql_password.h"

namespace {

const char* const kSource = "loadaction";
constexpr size_t kMaxSqlPath = 1023;

// Copies at most 49 characters into a 50-byte parameter field.
void copyField(char (&field)[50], const std::string& value)
{
    snprintf(field, sizeof field, "%s", value.c_str());
}

std::string withSeparator(const std::string& dir)
{
    // An empty directory stays empty, so the settings path becomes relative to the current
    // directory. A directory that already ends in either separator gets none added.
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\')
        return dir;
    return dir + "/";
}

}  // namespace

bool ReadDbConf(const std::string& programDirectory, DbConfValues& values)
{
    values = DbConfValues{};
    char path[platform::kPathBufferSize];
    CIniFile ini;
    if (!platform::formatPath(path, "%s%s", withSeparator(programDirectory).c_str(), "config\\dbconf.ini") ||
        !ini.SetPath(path) || !ini.Read()) {
        RUN_LOG(LOG_ERROR, kSource, "Read file failed");
        return false;
    }
    values.port = ini.GetValue("DB_CONFIG", "SQLPort");
    values.server = ini.GetValue("DB_CONFIG", "SQLServer");
    values.user = ini.GetValue("DB_CONFIG", "SQLUser");
    values.password = ini.GetValue("DB_CONFIG", "SQLPWD");
    return true;
}

int OpenMysql(LoaderMysql& db, const std::string& programDirectory, const char* dbname, int& err)
{
    if (!dbname) {
        RUN_LOG(LOG_ERROR, kSource, "assert(%s) failed.", "dbname");
        platform::endProcess(1);
        return 0;
    }
    // An open connection is reused. This early return also keeps db.params from being overwritten
    // below while a connection still reads it.
    if (db.connection)
        return 1;

    DbConfValues conf;
    if (!ReadDbConf(programDirectory, conf))
        RUN_LOG(LOG_ERROR, kSource, "Read database cinfigure file failed!");
    std::string password;
    if (!decipherSqlPassword(conf.password, password))
        RUN_LOG(LOG_ERROR, kSource, "SQLPWD in dbconf.ini is not an enciphered password");

    db.params = MysqlConnParams{};
    // atoi gives 0 for an empty or non-numeric port.
    db.params.port = atoi(conf.port.c_str());
    copyField(db.params.host, conf.server);
    copyField(db.params.password, password);
    copyField(db.params.user, conf.user);
    RUN_LOG(LOG_DETAIL, kSource, "OpenMysql : connect to database %s", dbname);
    copyField(db.params.database, dbname);

    db.connection.reset(new (std::nothrow) MySqlAccess(db.params, programDirectory));
    if (!db.connection) {
        RUN_LOG(LOG_ERROR, kSource, "MySqlAccess alloc failed.");
        return 0;
    }
    int rc = db.connection->Open();
    if (rc != 0) {
        db.connection.reset();  // closes
        // err is set only when Open fails; a failed allocation returns 0 with err unchanged.
        err = rc;
        return 0;
    }
    return 1;
}

void CloseMysql(LoaderMysql& db)
{
    db.connection.reset();
}

void CloseMysqlAndLog(LoaderMysql& db)
{
    RUN_LOG(LOG_DETAIL, kSource, "close mysql now");
    CloseMysql(db);
}

std::string GetSqlPath(const std::string& programDirectory, std::string& rootDirectory)
{
    std::string parent;
    if (!parentDirectory(programDirectory, parent)) {
        RUN_LOG(LOG_ERROR, kSource, "Find pos err: %d ", -1);
        return "";
    }
    // rootDirectory is set before the later checks, so it holds the parent directory even when ""
    // is returned.
    rootDirectory = parent;
    char name[1024];
    int n = snprintf(name, sizeof name, "%s%s", parent.c_str(), kMysqlPathIniName);
    // n is the length the name would have had; a value of 1024 or more means the name was cut.
    if (n < 0 || size_t(n) >= sizeof name) {
        RUN_LOG(LOG_ERROR, kSource, "Call snprintf error.");
        return "";
    }
    MysqlServerPaths paths = readMysqlServerPaths(name);
    if (!paths.iniRead) {
        RUN_LOG(LOG_ERROR, kSource, "Read config file failed");
        return "";
    }
    const std::string& base = paths.base;
    // A longer path would have to be cut, which would name another directory.
    if (base.size() > kMaxSqlPath) {
        RUN_LOG(LOG_ERROR, kSource, "Read config file failed");
        return "";
    }
    return base;
}
