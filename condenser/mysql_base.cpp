#include "condenser/mysql_base.h"

#include <errmsg.h>

#include <cstdio>

#include "common/runtime/run_log.h"

namespace {
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
}  // namespace

CMysqlBase::CMysqlBase(const DbConnectionSettings& settings) : m_settings(settings) {}

CMysqlBase::~CMysqlBase() { release(); }

int CMysqlBase::init()
{
    if (m_mysql)
        return 0;
    m_mysql = mysql_init(nullptr);
    if (!m_mysql) {
        m_error = "mysql_init() error";
        return -1;
    }
    return 0;
}

int CMysqlBase::connect()
{
    if (init() != 0)
        return -1;
    if (m_connected)
        return 0;
    if (!mysql_real_connect(m_mysql, orNull(m_settings.host), m_settings.user.c_str(), m_settings.password.c_str(),
                            orNull(m_settings.database), unsigned(m_settings.port), nullptr, 0)) {
        m_error = std::string("connect failed, error:") + mysql_error(m_mysql);
        runLog().log(LOG_ERROR, "connect failed, error:%s", mysql_error(m_mysql));
        return -1;
    }
    m_connected = true;
    return 0;
}

int CMysqlBase::execute(const char* statement)
{
    if (connect() != 0)
        return -1;
    std::string text = statement ? statement : "";
    if (mysql_real_query(m_mysql, text.data(), text.size()) != 0) {
        m_error = "execute " + text + " failed, error:" + mysql_error(m_mysql);
        runLog().log(LOG_ERROR, "%s", m_error.c_str());
        return -1;
    }
    // Keep the connection in step when a statement returns rows.
    if (m_result)
        mysql_free_result(m_result);
    m_result = mysql_store_result(m_mysql);
    return 0;
}

int CMysqlBase::use(const char* database)
{
    char statement[1024];
    int n = snprintf(statement, sizeof statement, "use %s", database ? database : "");
    if (n < 0 || size_t(n) >= sizeof statement) {
        m_error = std::string("execute use ") + (database ? database : "") + " failed, error:name too long";
        runLog().log(LOG_ERROR, "%s", m_error.c_str());
        return -1;
    }
    return execute(statement);
}

int CMysqlBase::query(const char* statement, uint64_t& rows)
{
    // Without a handle there is no server to ask: the statement fails as on a lost server.
    if (!m_mysql)
        return CR_SERVER_GONE_ERROR;
    std::string text = statement ? statement : "";
    if (mysql_real_query(m_mysql, text.data(), text.size()) != 0)
        return int(mysql_errno(m_mysql));
    MYSQL_RES* result = mysql_store_result(m_mysql);
    if (result) {
        rows = mysql_num_rows(result);
        mysql_free_result(result);
        return 0;
    }
    rows = 0;
    return int(mysql_errno(m_mysql));
}

void CMysqlBase::release()
{
    if (m_result) {
        mysql_free_result(m_result);
        m_result = nullptr;
    }
    if (m_mysql)
        mysql_close(m_mysql);
    m_mysql = nullptr;
    m_connected = false;
}
