/*
 * Locates and parses the file that describes the database test server, caches the result for the
 * process, and builds root connections and throwaway databases on it. mysqlTestServer reads the
 * file once through readServer. RootConnection and ScratchDatabase both call it, so the first
 * construction of either throws when the file is missing or incomplete. Each ScratchDatabase step
 * opens its own short-lived RootConnection, so no connection stays open between setup and
 * teardown.
 */
#include "support/mysql_test_server.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace {

std::string connectionFileName()
{
    // A non-empty environment value wins over the build-time default, and an empty variable counts
    // as unset.
    if (const char* fromEnvironment = std::getenv("MYSQL_SANDBOX_ENV"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
#ifdef MYSQL_SANDBOX_ENV_FILE
    return MYSQL_SANDBOX_ENV_FILE;
#else
    return "";
#endif
}

MysqlTestServer readServer()
{
    std::string name = connectionFileName();
    if (name.empty())
        throw std::runtime_error("MYSQL_SANDBOX_ENV is not set: run database tests through ctest");
    std::ifstream in(name);
    if (!in)
        throw std::runtime_error("cannot read " + name + ": is the test server started?");
    std::map<std::string, std::string> values;
    std::string line;
    // Each "key=value" line is split at its first '=', so a value may itself hold '='. Lines
    // without '=' are ignored, and a repeated key keeps its last value.
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    MysqlTestServer server;
    server.host = values["MYSQL_HOST"];
    // atoi gives 0 for a missing or non-numeric port, and the check below rejects that.
    server.port = std::atoi(values["MYSQL_PORT"].c_str());
    server.user = values["MYSQL_USER"];
    server.password = values["MYSQL_PASSWORD"];
    server.socket = values["MYSQL_SOCKET"];
    server.base = values["MYSQL_BASE"];
    server.dataDir = values["MYSQL_DATADIR"];
    if (server.host.empty() || server.port <= 0 || server.user.empty() || server.dataDir.empty())
        throw std::runtime_error(name + " is incomplete");
    return server;
}

}  // namespace

const MysqlTestServer& mysqlTestServer()
{
    // A function-local static is built once and thread-safely. If readServer throws, the next call
    // tries again.
    static const MysqlTestServer server = readServer();
    return server;
}

RootConnection::RootConnection(const std::string& database)
{
    const MysqlTestServer& server = mysqlTestServer();
    mysql_init(&m_mysql);
    unsigned timeout = 10;
    mysql_options(&m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // An empty database name passes null, so the connection has no default database.
    m_connected = mysql_real_connect(&m_mysql, server.host.c_str(), server.user.c_str(), server.password.c_str(),
                                     database.empty() ? nullptr : database.c_str(), unsigned(server.port),
                                     nullptr, 0) != nullptr;
}

RootConnection::~RootConnection() { mysql_close(&m_mysql); }

std::string RootConnection::error() { return mysql_error(&m_mysql); }

unsigned RootConnection::exec(const std::string& sql)
{
    // Without a connection a fixed nonzero code is returned, so callers that compare with 0 see a
    // failure.
    if (!m_connected)
        return 2006;
    if (mysql_real_query(&m_mysql, sql.data(), sql.size()) != 0)
        return mysql_errno(&m_mysql);
    // Storing and freeing any result set leaves the connection ready for the next statement. For
    // statements that have no result this gives null, and the error number stays 0.
    if (MYSQL_RES* result = mysql_store_result(&m_mysql))
        mysql_free_result(result);
    return mysql_errno(&m_mysql);
}

std::string RootConnection::scalar(const std::string& sql)
{
    if (!m_connected || mysql_real_query(&m_mysql, sql.data(), sql.size()) != 0)
        return "";
    MYSQL_RES* result = mysql_store_result(&m_mysql);
    if (!result)
        return "";
    std::string value;
    // A failed query, an empty result and a SQL NULL in the first column all give "".
    if (MYSQL_ROW row = mysql_fetch_row(result); row && mysql_num_fields(result) > 0 && row[0])
        value = row[0];
    mysql_free_result(result);
    return value;
}

unsigned long RootConnection::connectionId() { return m_connected ? mysql_thread_id(&m_mysql) : 0; }

ScratchDatabase::ScratchDatabase(std::string name) : m_name(std::move(name))
{
    RootConnection root;
    // Dropping first keeps a database left by an aborted run from failing the CREATE. ok needs
    // both statements to succeed.
    m_ok = root.ok() && root.exec("DROP DATABASE IF EXISTS `" + m_name + "`") == 0 &&
           root.exec("CREATE DATABASE `" + m_name + "`") == 0;
}

ScratchDatabase::~ScratchDatabase()
{
    RootConnection root;
    if (root.ok())
        root.exec("DROP DATABASE IF EXISTS `" + m_name + "`");
}
