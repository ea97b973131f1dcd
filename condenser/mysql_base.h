#pragma once
// CMysqlBase: the summary builder's connection to the MySQL server, on the shared connection
// core with the builder's policy. The handle is made on first use and every statement connects
// first when needed; failures leave their text in error() and are logged. Unlike the loader's
// connection there is no connect timeout and no special case for a server that went away: the
// main loop rebuilds the connection after a failed cycle.
#include <mysql.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/mysql/mysql_connection.h"
#include "condenser/config/read_dbinfo.h"

class CMysqlBase {
public:
    explicit CMysqlBase(const DbConnectionSettings& settings);
    virtual ~CMysqlBase();
    CMysqlBase(const CMysqlBase&) = delete;
    CMysqlBase& operator=(const CMysqlBase&) = delete;

    // 0 when a handle exists or was made; -1 with the error text "mysql_init() error".
    virtual int init();
    // 0 when connected (already or now), -1 after "connect failed, error:%s".
    int connect();
    // Connects if needed and runs the statement: 0, or -1 after "execute %s failed, error:%s".
    int execute(const char* statement);
    // "use <database>"; as execute.
    int use(const char* database);
    // Runs the statement on the handle as it is (no connect, no log). 0 with rows = the row
    // count of its result (0 without one), or the server's error number.
    int query(const char* statement, uint64_t& rows);
    // Connects if needed and runs a statement that yields one row: 0 with its values (NULL as
    // ""), or -1 after "execute %s failed, error:%s" (a statement without a row fails too).
    int selectRow(const char* statement, std::vector<std::string>& values);
    // Frees the pending result and the handle; the next statement connects again.
    void release();
    // Connections made so far: a different number means a different session since.
    uint64_t connects() const { return m_connects; }

    // Replaces the settings used by the next connect.
    void setSettings(const DbConnectionSettings& settings) { m_settings = settings; }
    const DbConnectionSettings& settings() const { return m_settings; }
    bool connected() const { return m_connection.connected(); }
    const std::string& error() const { return m_error; }
    MYSQL* handle() { return m_connection.handle(); }

private:
    MysqlConnection m_connection;
    DbConnectionSettings m_settings;
    std::string m_error;
    uint64_t m_connects = 0;
};
