#pragma once
// The one wrapper of the MySQL client library. Both programs' connection classes stand on it
// and add their own policy: how long a connect may take, what a lost server means (the loader
// ends itself, the summary builder reconnects on its next cycle) and how failures are reported.
// A connection owns its client handle and at most one pending result.
#include <mysql.h>

#include <cstddef>
#include <string>

struct MysqlConnectParams {
    std::string host;      // empty: the client library's default
    unsigned port = 0;     // 0: the client library's default
    std::string user;
    std::string password;
    std::string database;  // empty: none selected
    unsigned long clientFlags = 0;
};

class MysqlConnection {
public:
    // connectTimeoutSeconds 0 leaves the client library's default.
    explicit MysqlConnection(unsigned connectTimeoutSeconds = 0) : m_connectTimeout(connectTimeoutSeconds) {}
    ~MysqlConnection() { close(); }
    MysqlConnection(const MysqlConnection&) = delete;
    MysqlConnection& operator=(const MysqlConnection&) = delete;

    // Makes the client handle when there is none: 0, or -1 when the library cannot.
    int init();
    // Connects on a fresh handle (one that held an earlier connection or attempt is closed
    // first): 0, -1 when no handle could be made, or the library's error number.
    int connect(const MysqlConnectParams& params);
    // Frees the pending result and the handle; the next connect starts from nothing.
    void close();

    bool initialised() const { return m_mysql != nullptr; }
    bool connected() const { return m_connected; }

    // Sends a statement: 0, or the library's error number (2006 when there is no handle). A
    // result the previous statement left pending is freed first.
    int run(const char* statement, size_t length);
    // The result set of the last statement, handed to the caller (who frees it with
    // mysql_free_result); null when it has none.
    MYSQL_RES* takeResult();
    // Keeps the result of the last statement as the pending one, so the connection stays in step
    // when a statement unexpectedly returns rows.
    void keepResult();

    unsigned errorNumber() const { return m_mysql ? mysql_errno(m_mysql) : 0; }
    const char* errorText() const { return m_mysql ? mysql_error(m_mysql) : ""; }
    MYSQL* handle() { return m_mysql; }

private:
    void freePending();

    MYSQL* m_mysql = nullptr;
    MYSQL_RES* m_pending = nullptr;
    bool m_connected = false;
    unsigned m_connectTimeout;
};
