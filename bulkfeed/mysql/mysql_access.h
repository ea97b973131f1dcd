#pragma once
// MySqlAccess: the bulk loader's connection to the local MySQL server, on the shared connection
// core with the loader's policy: a connect gives up after 5 seconds, and a server that has gone
// away ends the log process and the loader (both are started again from outside). One object per
// connection; it reads the connection parameters through a reference to the opener's record,
// which must outlive it.
#include <mysql.h>

#include <cstdint>
#include <string>

#include "common/mysql/mysql_connection.h"
#include "common/platform/module.h"

// The opener's connection parameters; every text field holds at most 49 characters.
struct MysqlConnParams {
    char host[50] = "";
    int32_t port = 0;
    char user[50] = "";
    char password[50] = "";
    char database[50] = "";
    char reserved[50] = "";  // always empty
    uint32_t clientFlags = 0;
};

// The process-wide number of the last failed statement; 0 after a successful one.
int mysqlLastError();
void setMysqlLastError(int error);

class MySqlAccess {
public:
    static constexpr unsigned kConnectTimeoutSeconds = 5;
    static constexpr int kExecuteNotConnected = -141;
    static constexpr int kQueryNotConnected = -222;
    static constexpr int kQueryNoResult = -1;  // a statement without a result set: success
    static constexpr int kServerGone = 2006;
    // Run when the server is gone during Execute; the process then ends with status 0.
    static constexpr const char* kServerGoneCommand = "kill -9 `pidof -s gwlog`";

    // The data directory comes from mysql_path.ini beside programDirectory (server_paths.h).
    explicit MySqlAccess(const MysqlConnParams& params,
                         const std::string& programDirectory = platform::moduleDirectory());
    ~MySqlAccess();
    MySqlAccess(const MySqlAccess&) = delete;
    MySqlAccess& operator=(const MySqlAccess&) = delete;

    // 0, -1 when the handle cannot be allocated, or the client library's error number.
    int Open();
    void Close();

    // A statement without a result: 0 or its error number, which also becomes the last error;
    // -141 when not open. Error 2006 ends the process (see kServerGoneCommand).
    int Execute(const char* statement, unsigned long length);
    // 0 with a result set in *result (the caller frees it with mysql_free_result), -1 when the
    // statement has none, -222 when not open, or the error number.
    int Query(const char* statement, unsigned long length, MYSQL_RES** result);
    // "db.table" names a table of another database; a bare name one of the connection's.
    // Always 0; exists tells whether the table's .frm file is there.
    int TableExists(const char* name, bool& exists);

    bool IsInitialised() const { return m_connection.initialised(); }
    bool IsConnected() const { return m_connection.connected(); }
    MYSQL* Handle() { return m_connection.handle(); }
    const std::string& DatabaseName() const { return m_dbName; }
    const std::string& DataDirectory() const { return m_dataDir; }

private:
    MysqlConnection m_connection{kConnectTimeoutSeconds};
    const MysqlConnParams& m_params;
    std::string m_dbName;
    std::string m_dataDir;
};
