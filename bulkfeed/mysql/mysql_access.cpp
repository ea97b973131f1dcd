#include "bulkfeed/mysql/mysql_access.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/mysql/server_paths.h"
#include "common/platform/process.h"

namespace {
int g_lastError = 0;
}

int mysqlLastError() { return g_lastError; }
void setMysqlLastError(int error) { g_lastError = error; }

MySqlAccess::MySqlAccess(const MySqlConnParams& params, const std::string& programDirectory)
    : m_params(params), m_dataDir(mysqlDataDirectory(programDirectory))
{
}

MySqlAccess::~MySqlAccess() { Close(); }

int MySqlAccess::Open()
{
    if (!m_mHandle) {
        m_mHandle = new (std::nothrow) MYSQL();
        if (!m_mHandle) {
            printf("MySqlAccess::Open, new m_mHandle fail!\n");
            return -1;
        }
    }
    // Opening again must not leak what an earlier connection or attempt holds in the handle.
    if (m_initialised)
        mysql_close(m_mHandle);
    m_initialised = false;
    m_connected = false;
    if (!mysql_init(m_mHandle))
        return int(mysql_errno(m_mHandle));
    m_initialised = true;
    unsigned timeout = kConnectTimeoutSeconds;
    mysql_options(m_mHandle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (!mysql_real_connect(m_mHandle, m_params.host, m_params.user, m_params.password, m_params.database,
                            unsigned(m_params.port), nullptr, m_params.clientFlags)) {
        m_connected = false;
        return int(mysql_errno(m_mHandle));
    }
    m_dbName = m_params.database;
    m_connected = true;
    return 0;
}

void MySqlAccess::Close()
{
    // An initialised handle holds client memory even when the connect failed.
    if (m_mHandle && m_initialised)
        mysql_close(m_mHandle);
    m_initialised = false;
    m_connected = false;
    delete m_mHandle;
    m_mHandle = nullptr;
}

int MySqlAccess::Execute(const char* statement, unsigned long length)
{
    if (!m_initialised || !m_connected)
        return kExecuteNotConnected;
    if (mysql_real_query(m_mHandle, statement, length) != 0) {
        int error = int(mysql_errno(m_mHandle));
        if (error == kServerGone) {
            // The log process cannot go on without the server; both are restarted from outside.
            platform::runCommand(kServerGoneCommand);
            exit(0);
        }
        setMysqlLastError(error);
        return error;
    }
    // A statement that unexpectedly returns rows must not leave the connection out of step.
    if (MYSQL_RES* result = mysql_store_result(m_mHandle))
        mysql_free_result(result);
    setMysqlLastError(0);
    return 0;
}

int MySqlAccess::Query(const char* statement, unsigned long length, MYSQL_RES** result)
{
    if (!m_initialised || !m_connected)
        return kQueryNotConnected;
    if (mysql_real_query(m_mHandle, statement, length) != 0)
        return int(mysql_errno(m_mHandle));
    MYSQL_RES* stored = mysql_store_result(m_mHandle);
    if (!stored)
        return kQueryNoResult;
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
    if (size_t dot = text.find('.'); dot != std::string::npos) {
        database = text.substr(0, dot);
        table = text.substr(dot + 1);
    }
    exists = showtables(m_dataDir.c_str(), database.c_str(), table.c_str());
    return 0;
}
