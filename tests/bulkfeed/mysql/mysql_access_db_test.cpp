// The loader's connection against the real server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errmsg.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bulkfeed/mysql/mysql_access.h"
#include "common/platform/process.h"
#include "support/forked_child.h"
#include "support/mysql_test_server.h"
#include "support/scratch_dir.h"

namespace {

// Copies the shared test server's host, port, user and password, plus the given database, into the
// fixed char arrays of MysqlConnParams. snprintf cuts any value too long for its array and always
// terminates it. An empty database name still connects without selecting a database, as
// StatementsNeedAnOpenConnection shows.
MysqlConnParams serverParams(const char* database)
{
    const MysqlTestServer& server = mysqlTestServer();
    MysqlConnParams params;
    snprintf(params.host, sizeof params.host, "%s", server.host.c_str());
    params.port = server.port;
    snprintf(params.user, sizeof params.user, "%s", server.user.c_str());
    snprintf(params.password, sizeof params.password, "%s", server.password.c_str());
    snprintf(params.database, sizeof params.database, "%s", database);
    return params;
}

// A program directory "<root>/hx" whose mysql_path.ini names the test server's base.
struct Installation {
    ScratchDir root;
    std::string programDirectory;
    Installation()
    {
        // mysql_path.ini goes in the root, one level above the program directory, with CRLF line
        // ends. The access object finds the server's base there and derives the data directory
        // from it.
        writeFile(root / "mysql_path.ini", "[mysql]\r\npath = " + mysqlTestServer().base + "\r\n");
        programDirectory = root / "hx/";
    }
};

// Passes the statement's byte count along with its pointer. It returns Execute's code unchanged: 0
// on success, otherwise the server's error number or a kExecute constant.
int execute(MySqlAccess& access, const std::string& statement)
{
    return access.Execute(statement.c_str(), statement.size());
}

}  // namespace

// DataDirectory is checked before Open, so the access object takes it from mysql_path.ini and not
// from the server. After Close, Handle() returns nullptr and IsConnected turns false.
TEST(MySqlAccess, OpensTheConfiguredDatabase)
{
    ScratchDatabase db("access_open");
    ASSERT_TRUE(db.ok());
    Installation install;
    MysqlConnParams params = serverParams("access_open");
    MySqlAccess access(params, install.programDirectory);
    EXPECT_EQ(access.DataDirectory(), mysqlTestServer().dataDir);
    ASSERT_EQ(access.Open(), 0);
    EXPECT_TRUE(access.IsInitialised());
    EXPECT_TRUE(access.IsConnected());
    EXPECT_EQ(access.DatabaseName(), "access_open");
    access.Close();
    EXPECT_FALSE(access.IsConnected());
    EXPECT_EQ(access.Handle(), nullptr);
}

TEST(MySqlAccess, MissingDatabaseGives1049)
{
    RootConnection root;
    ASSERT_TRUE(root.ok()) << root.error();
    // Dropping the database first keeps a leftover from an earlier run from letting the connect
    // succeed.
    root.exec("DROP DATABASE IF EXISTS access_absent");
    Installation install;
    MysqlConnParams params = serverParams("access_absent");
    MySqlAccess access(params, install.programDirectory);
    // 1049 is the server's unknown-database error, and Open hands it back as its result. A failed
    // open leaves DatabaseName empty.
    EXPECT_EQ(access.Open(), 1049);
    EXPECT_FALSE(access.IsConnected());
    EXPECT_EQ(access.DatabaseName(), "");
}

TEST(MySqlAccess, GivesUpOnAServerThatNeverAnswers)
{
    // A socket that listens but never speaks: the kernel completes the TCP handshake, the
    // server greeting never comes.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zero-initialised port lets the kernel pick a free one, which getsockname then reads back
    // into address.
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Installation install;
    MysqlConnParams params = serverParams("");
    params.port = ntohs(address.sin_port);
    MySqlAccess access(params, install.programDirectory);
    // Open must give up on its own. No greeting ever arrives, so the test only ends if the client
    // times out.
    int rc = access.Open();
    close(silent);
    // Any client-side error in the CR_MIN_ERROR to CR_MAX_ERROR range passes, rather than one
    // fixed code.
    EXPECT_GE(rc, CR_MIN_ERROR);
    EXPECT_LE(rc, CR_MAX_ERROR);
    EXPECT_FALSE(access.IsConnected());
}

TEST(MySqlAccess, StatementsReportTheirOutcome)
{
    ScratchDatabase db("access_statements");
    ASSERT_TRUE(db.ok());
    Installation install;
    MysqlConnParams params = serverParams("access_statements");
    MySqlAccess access(params, install.programDirectory);
    ASSERT_EQ(access.Open(), 0);

    // 1050 is the table-exists error. mysqlLastError follows each statement's outcome, going back
    // to 0 after the next success.
    EXPECT_EQ(execute(access, "CREATE TABLE F20101015 (id INT)"), 0);
    EXPECT_EQ(mysqlLastError(), 0);
    EXPECT_EQ(execute(access, "CREATE TABLE F20101015 (id INT)"), 1050);
    EXPECT_EQ(mysqlLastError(), 1050);
    EXPECT_EQ(execute(access, "INSERT INTO F20101015 VALUES (1), (2), (3)"), 0);
    EXPECT_EQ(mysqlLastError(), 0);
    // A statement that returns rows leaves the connection usable.
    EXPECT_EQ(execute(access, "SELECT * FROM F20101015"), 0);
    EXPECT_EQ(execute(access, "DELETE FROM F20101015 WHERE id = 3"), 0);

    MYSQL_RES* result = nullptr;
    std::string select = "SELECT id FROM F20101015 ORDER BY id";
    // Query hands the result set out through the pointer. The caller owns it and frees it with
    // mysql_free_result.
    ASSERT_EQ(access.Query(select.c_str(), select.size(), &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(mysql_num_rows(result), 2u);
    MYSQL_ROW row = mysql_fetch_row(result);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[0], "1");
    mysql_free_result(result);

    std::string create = "CREATE TABLE C20101015 (id INT)";
    result = nullptr;
    // A statement without a result set gives kQueryNoResult and leaves the pointer null. A missing
    // table gives 1146.
    EXPECT_EQ(access.Query(create.c_str(), create.size(), &result), MySqlAccess::kQueryNoResult);
    EXPECT_EQ(result, nullptr);
    std::string missing = "SELECT * FROM Q20101015";
    EXPECT_EQ(access.Query(missing.c_str(), missing.size(), &result), 1146);
}

TEST(MySqlAccess, StatementsNeedAnOpenConnection)
{
    Installation install;
    MysqlConnParams params = serverParams("");
    MySqlAccess access(params, install.programDirectory);
    MYSQL_RES* result = nullptr;
    // Before Open, both calls return their own not-connected constants instead of a server error.
    EXPECT_EQ(execute(access, "DO 1"), MySqlAccess::kExecuteNotConnected);
    EXPECT_EQ(access.Query("DO 1", 4, &result), MySqlAccess::kQueryNotConnected);
    ASSERT_EQ(access.Open(), 0);
    EXPECT_EQ(execute(access, "DO 1"), 0);
    access.Close();
    EXPECT_EQ(execute(access, "DO 1"), MySqlAccess::kExecuteNotConnected);
    // Opening again after a close works on a fresh handle.
    ASSERT_EQ(access.Open(), 0);
    EXPECT_EQ(execute(access, "DO 1"), 0);
    ASSERT_EQ(access.Open(), 0);  // and over an open connection
    EXPECT_EQ(execute(access, "DO 1"), 0);
}

TEST(MySqlAccess, TableExistsLooksInTheNamedDatabase)
{
    ScratchDatabase mine("access_mine"), other("access_other");
    ASSERT_TRUE(mine.ok() && other.ok());
    // The table is created through a separate root connection inside access_other, outside the
    // loader's database.
    RootConnection root("access_other");
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_EQ(root.exec("CREATE TABLE A20101015 (id INT)"), 0u);

    Installation install;
    MysqlConnParams params = serverParams("access_mine");
    MySqlAccess access(params, install.programDirectory);
    ASSERT_EQ(access.Open(), 0);
    bool exists = false;
    // A "database.table" name is looked up in that database. A bare name is looked up in the
    // connection's own database.
    EXPECT_EQ(access.TableExists("access_other.A20101015", exists), 0);
    EXPECT_TRUE(exists);
    EXPECT_EQ(access.TableExists("A20101015", exists), 0);
    EXPECT_FALSE(exists);  // not in the connection's database
    EXPECT_EQ(access.TableExists("access_other.a20101015", exists), 0);
    EXPECT_FALSE(exists);  // names keep their case
    ASSERT_EQ(execute(access, "CREATE TABLE A20101015 (id INT)"), 0);
    EXPECT_EQ(access.TableExists("A20101015", exists), 0);
    EXPECT_TRUE(exists);
}

TEST(MySqlAccess, LostServerEndsTheLogProcessAndTheProgram)
{
    // A stand-in for the log process: a copy of sleep named gwlog.
    ScratchDir dir;
    std::string gwlog = dir / "gwlog";
    // The copy of sleep carries the name gwlog so that pidof can find it, and 0755 makes it
    // executable.
    std::filesystem::copy_file("/bin/sleep", gwlog);
    std::filesystem::permissions(gwlog, std::filesystem::perms(0755));
    ForkedChild logProcess([&](int) {
        // execl returns only if it fails, in which case the child exits with 127.
        execl(gwlog.c_str(), "gwlog", "300", static_cast<char*>(nullptr));
        return 127;
    });
    std::string found;
    int status = -1;
    // Polls up to 50 times, 20 ms apart (about one second), until pidof sees the exec'd child.
    for (int i = 0; i < 50 && found.empty(); ++i) {
        ASSERT_TRUE(platform::runCommandCapture("pidof gwlog", found, status));
        if (found.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Only the stand-in may carry the name, or the command would hit another process.
    ASSERT_EQ(found, std::to_string(logProcess.pid()) + "\n");

    Installation install;
    // The loader runs in its own forked child because a lost server is expected to end the whole
    // program. Codes 10 and 11 mark setup failures.
    ForkedChild loader([&](int report) {
        MysqlConnParams params = serverParams("");
        MySqlAccess access(params, install.programDirectory);
        if (access.Open() != 0)
            return 10;
        RootConnection root;
        // KILL on the connection's thread id makes the server drop this connection while the
        // server itself stays up.
        if (root.exec("KILL " + std::to_string(mysql_thread_id(access.Handle()))) != 0)
            return 11;
        // The first statement finds the connection lost (2013); the next finds the server gone.
        for (int i = 0; i < 50; ++i) {
            int rc = execute(access, "DO 1");
            // Each result goes through the report pipe, and the parent reads only the first line.
            writeAll(report, std::to_string(rc) + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // 20 is reached only if all 50 statements return. The parent expects exit 0, so the access
        // layer must end the process itself.
        return 20;
    });
    std::string firstResult = loader.readLine();
    EXPECT_EQ(loader.wait(), 0);
    EXPECT_EQ(firstResult, std::to_string(CR_SERVER_LOST));
    // wait reports a signal death as 128 plus the signal number. The log process must therefore
    // have been killed with SIGKILL, 137 in all.
    EXPECT_EQ(logProcess.wait(), 128 + SIGKILL);
}
