#pragma once
// The MariaDB server that the database tests run against, and root connections for their setup.
// CTest starts the server before the first database test (scripts/mysql-sandbox.sh) and names
// its connection file in the environment variable MYSQL_SANDBOX_ENV.
#include <mysql.h>

#include <string>

struct MysqlTestServer {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string socket;
    std::string base;     // the directory mysql_path.ini names: it holds "MYSQL/MySQL Server 5.0/data"
    std::string dataDir;  // base + "/MYSQL/MySQL Server 5.0/data"
};

// Read once from the connection file; throws std::runtime_error when it is missing or incomplete.
const MysqlTestServer& mysqlTestServer();

// A root connection over TCP, for preparing and inspecting the server in tests.
class RootConnection {
public:
    // Connects at once; ok() tells whether it worked, error() why not.
    explicit RootConnection(const std::string& database = "");
    ~RootConnection();
    RootConnection(const RootConnection&) = delete;
    RootConnection& operator=(const RootConnection&) = delete;

    bool ok() const { return m_connected; }
    MYSQL* handle() { return &m_mysql; }
    std::string error();

    // Runs a statement and discards any result; the server's error number (0 on success).
    unsigned exec(const std::string& sql);
    // The first column of the first row, or "" (with ok false in the error text) when none.
    std::string scalar(const std::string& sql);
    unsigned long connectionId();

private:
    MYSQL m_mysql;
    bool m_connected = false;
};

// A database made for one test (dropped first if an earlier run left it) and dropped afterwards.
class ScratchDatabase {
public:
    // name: letters, digits and '_' only.
    explicit ScratchDatabase(std::string name);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& name() const { return m_name; }
    bool ok() const { return m_ok; }

private:
    std::string m_name;
    bool m_ok = false;
};
