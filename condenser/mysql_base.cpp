/*
 * Wraps MysqlConnection with the builder's error handling. connect calls init each time, so the
 * handle is made on first use. execute, use (through execute) and selectRow connect first, while
 * query runs on the handle as it stands. Failures put their text in m_error and are logged. query
 * does neither and returns the connection's error number instead. release closes the connection
 * and the destructor calls it, so the next statement connects again.
 */
#include "condenser/mysql_base.h"

#include <cstdio>
#include <cstring>

#include "common/runtime/run_log.h"

CMysqlBase::CMysqlBase(const DbConnectionSettings& settings) : m_settings(settings) {}

CMysqlBase::~CMysqlBase() { release(); }

int CMysqlBase::init()
{
    if (m_connection.init() != 0) {
        m_error = "mysql_init() error";
        return -1;
    }
    return 0;
}

int CMysqlBase::connect()
{
    if (init() != 0)
        return -1;
    if (m_connection.connected())
        return 0;
    const DbConnectionSettings& s = m_settings;
    if (m_connection.connect({s.host, unsigned(s.port), s.user, s.password, s.database, 0}) != 0) {
        m_error = std::string("connect failed, error:") + m_connection.errorText();
        runLog().log(LOG_ERROR, "connect failed, error:%s", m_connection.errorText());
        return -1;
    }
    ++m_connects;
    return 0;
}

int CMysqlBase::execute(const char* statement)
{
    if (connect() != 0)
        return -1;
    // Statements that fill memory tables run to a megabyte: no copy of them but for a failure.
    const char* text = statement ? statement : "";
    if (m_connection.run(text, strlen(text)) != 0) {
        m_error = std::string("execute ") + text + " failed, error:" + m_connection.errorText();
        runLog().log(LOG_ERROR, "%s", m_error.c_str());
        return -1;
    }
    m_connection.keepResult();
    return 0;
}

int CMysqlBase::use(const char* database)
{
    char statement[1024];
    int n = snprintf(statement, sizeof statement, "use %s", database ? database : "");
    // n counts the text without its terminator, so it must stay below 1024. A 1019-character name
    // gives 1023 and fits; a 1020-character one gives 1024 and is refused before anything runs.
    if (n < 0 || size_t(n) >= sizeof statement) {
        m_error = std::string("execute use ") + (database ? database : "") + " failed, error:name too long";
        runLog().log(LOG_ERROR, "%s", m_error.c_str());
        return -1;
    }
    return execute(statement);
}

int CMysqlBase::query(const char* statement, uint64_t& rows)
{
    std::string text = statement ? statement : "";
    int error = m_connection.run(text.data(), text.size());
    if (error != 0)
        return error;
    MYSQL_RES* result = m_connection.takeResult();
    if (result) {
        rows = mysql_num_rows(result);
        mysql_free_result(result);
        return 0;
    }
    // Without a result set there are 0 rows, and the return is whatever errorNumber reports.
    rows = 0;
    return int(m_connection.errorNumber());
}

int CMysqlBase::selectRow(const char* statement, std::vector<std::string>& values)
{
    values.clear();
    if (connect() != 0)
        return -1;
    std::string text = statement ? statement : "";
    const char* failure = nullptr;
    if (m_connection.run(text.data(), text.size()) != 0) {
        failure = m_connection.errorText();
    } else if (MYSQL_RES* result = m_connection.takeResult()) {
        // Only the first row is read and any further rows go with the result. A row with no fields
        // leaves values empty and counts as no row.
        if (MYSQL_ROW row = mysql_fetch_row(result)) {
            for (unsigned i = 0; i < mysql_num_fields(result); ++i)
                values.push_back(row[i] ? row[i] : "");
        }
        mysql_free_result(result);
        if (values.empty())
            failure = "no row";
    } else {
        failure = m_connection.errorNumber() != 0 ? m_connection.errorText() : "no row";
    }
    if (failure) {
        m_error = "execute " + text + " failed, error:" + failure;
        runLog().log(LOG_ERROR, "%s", m_error.c_str());
        return -1;
    }
    return 0;
}

void CMysqlBase::release() { m_connection.close(); }
