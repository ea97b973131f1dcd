/*
 * Wraps one MysqlConnection for the loader. The constructor finds the server's data directory from
 * mysql_path.ini in the directory above the program directory. Open connects with the opener's
 * parameters and remembers the database name, which TableExists uses for bare names. Execute and
 * Query run statements only on a connected object; only Execute records the process-wide last
 * error and ends the process when the server is gone.
 */
#include "bulkfeed/mysql/mysql_access.h"

#include <cstdio>

#include "common/mysql/server_paths.h"
#include "common/platform/process.h"

namespace {
// Shared by every MySqlAccess object. In this file only Execute sets it, so a failed Query leaves
// it as it was.
int g_lastError = 0;
}

int mysqlLastError() { return g_lastError; }
void setMysqlLastError(int error) { g_lastError = error; }

MySqlAccess::MySqlAccess(const MysqlConnParams& params, const std::string& programDirectory) : m_params(params)
{
    std::string parent;
    parentDirectory(programDirectory, parent);  // without a parent: the current directory
    m_dataDir = readMysqlServerPaths(parent + kMysqlPathIniName).dataDirectory('/');
}

MySqlAccess::~MySqlAccess() { Close(); }

int MySqlAccess::Open()
{
    int rc = m_connection.connect({m_params.host, unsigned(m_params.port), m_params.user, m_params.password,
                                   m_params.database, m_params.clientFlags});
    if (rc == -1)
        printf("MySqlAccess::Open, new m_mHandle fail!\n");
    if (rc != 0)
        return rc;
    // The database name is kept only after a successful connect.
    m_dbName = m_params.database;
    return 0;
}

void MySqlAccess::Close() { m_connection.close(); }

int MySqlAccess::Execute(const char* statement, unsigned long length)
{
    if (!m_connection.connected())
        return kExecuteNotConnected;
    int error = m_connection.run(statement, length);
    if (error == kServerGone) {
        // The log process cannot go on without the server; both are restarted from outside.
        platform::runCommand(kServerGoneCommand);
        platform::endProcess(0);
    }
    // Set on every connected Execute, so a success resets it to 0.
    setMysqlLastError(error);
    if (error == 0)
        m_connection.keepResult();
    return error;
}

int MySqlAccess::Query(const char* statement, unsigned long length, MYSQL_RES** result)
{
    if (!m_connection.connected())
        return kQueryNotConnected;
    int error = m_connection.run(statement, length);
    if (error != 0)
        return error;
    MYSQL_RES* stored = m_connection.takeResult();
    if (!stored)
        return kQueryNoResult;
    // With a null result pointer the set is freed here; otherwise the caller owns it.
    if (result)
        *result = stored;
    else
        mysql_free_result(stored);
    return 0;
}

int MySqlAccess::TableExists(const char* name, bool& exists)
{
    if (!name) {
        exists = showtables(m_dataDir.c_str(), m_dbName.c_str(), nullptr);
        return 0;
    }
    std::string text = name;
    std::string database = m_dbName, table = text;
    // The name is split at its first dot: "db2.Tx" names table Tx of db2, and a name without a dot
    // uses the database this connection opened.
    if (size_t dot = text.find('.'); dot != std::string::npos) {
        database = text.substr(0, dot);
        table = text.substr(dot + 1);
    }
    exists = showtables(m_dataDir.c_str(), database.c_str(), table.c_str());
    return 0;
}
