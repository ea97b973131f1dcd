/*
 * Wraps one MySQL client handle. init makes the handle lazily, connect always starts from a closed
 * handle, and run frees any result kept from the previous statement before sending. close releases
 * the pending result and the handle together, and the destructor calls it.
 */
#include "common/mysql/mysql_connection.h"

#include <errmsg.h>

namespace {
// An empty host or database becomes null, so the library applies its default instead of using an
// empty name.
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
}  // namespace

int MysqlConnection::init()
{
    if (m_mysql)
        return 0;
    m_mysql = mysql_init(nullptr);
    if (!m_mysql)
        return -1;
    // The option is set before connecting because it governs the connect itself; 0 leaves it
    // unset.
    if (m_connectTimeout != 0)
        mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &m_connectTimeout);
    return 0;
}

int MysqlConnection::connect(const MysqlConnectParams& params)
{
    // A handle that was connected, or tried to, holds client state of that attempt.
    close();
    if (init() != 0)
        return -1;
    if (!mysql_real_connect(m_mysql, orNull(params.host), params.user.c_str(), params.password.c_str(),
                            orNull(params.database), params.port, nullptr, params.clientFlags)) {
        m_connected = false;
        // The handle stays open after a failed connect, so errorNumber and errorText can still
        // report the failure.
        return int(mysql_errno(m_mysql));
    }
    m_connected = true;
    return 0;
}

void MysqlConnection::freePending()
{
    if (m_pending) {
        mysql_free_result(m_pending);
        m_pending = nullptr;
    }
}

void MysqlConnection::close()
{
    freePending();
    if (m_mysql)
        mysql_close(m_mysql);
    m_mysql = nullptr;
    m_connected = false;
}

int MysqlConnection::run(const char* statement, size_t length)
{
    // A stored result left unread would put the client out of step with the server, so it is freed
    // first.
    freePending();
    if (!m_mysql)
        return CR_SERVER_GONE_ERROR;
    if (mysql_real_query(m_mysql, statement, length) != 0)
        return int(mysql_errno(m_mysql));
    return 0;
}

MYSQL_RES* MysqlConnection::takeResult()
{
    return m_mysql ? mysql_store_result(m_mysql) : nullptr;
}

void MysqlConnection::keepResult()
{
    freePending();
    m_pending = takeResult();
}
