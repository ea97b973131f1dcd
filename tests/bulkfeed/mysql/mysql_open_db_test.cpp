// Opening the loader's connection from config/dbconf.ini, against the real server.
#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/mysql/mysql_open.h"
#include "bulkfeed/mysql/sql_password.h"
#include "support/forked_child.h"
#include "support/mysql_test_server.h"
#include "support/scratch_dir.h"
#include "support/run_log_capture.h"

namespace {

// "<root>/hx" with config/dbconf.ini for the test server and mysql_path.ini beside it.
struct LoaderInstallation {
    ScratchDir root;
    std::string programDirectory;

    // By default the stored password is the server's real password, enciphered as dbconf.ini keeps
    // it. Passing other text plants a wrong password.
    explicit LoaderInstallation(const std::string& storedPassword = encipherSqlPassword(mysqlTestServer().password))
    {
        const MysqlTestServer& server = mysqlTestServer();
        programDirectory = root / "hx";
        writeFile(root / "mysql_path.ini", "[mysql]\r\npath = " + server.base + "\r\n");
        // dbconf.ini lives under "<program>/config" with a DB_CONFIG section and CRLF line ends,
        // while mysql_path.ini sits in the parent.
        writeFile(programDirectory + "/config/dbconf.ini",
                  "[DB_CONFIG]\r\nSQLPort = " + std::to_string(server.port) + "\r\nSQLServer = " + server.host +
                      "\r\nSQLUser = " + server.user + "\r\nSQLPWD = " + storedPassword + "\r\n\r\n");
    }
};

}  // namespace

TEST(OpenMysql, ConnectsWithTheDecipheredPassword)
{
    ScratchDatabase db("open_gwlog");
    ASSERT_TRUE(db.ok());
    LoaderInstallation install;
    RunLogCapture log;
    LoaderMysql mysql;
    int err = -7;
    // OpenMysql returns 1 on success. On failure it returns 0, puts the server's error number in
    // err and leaves connection null.
    ASSERT_EQ(OpenMysql(mysql, install.programDirectory, "open_gwlog", err), 1);
    ASSERT_NE(mysql.connection, nullptr);
    EXPECT_TRUE(mysql.connection->IsConnected());
    EXPECT_EQ(mysql.connection->DatabaseName(), "open_gwlog");
    EXPECT_EQ(mysql.connection->DataDirectory(), mysqlTestServer().dataDir);
    // params keeps the deciphered password, not the stored hex form.
    EXPECT_STREQ(mysql.params.password, mysqlTestServer().password.c_str());
    EXPECT_EQ(mysql.params.port, mysqlTestServer().port);
    EXPECT_TRUE(log.hasLine(3, "OpenMysql : connect to database open_gwlog"));

    // An open connection is kept as it is.
    MySqlAccess* first = mysql.connection.get();
    // While a connection is open, a second call ignores the new name and keeps the same
    // MySqlAccess object.
    EXPECT_EQ(OpenMysql(mysql, install.programDirectory, "another", err), 1);
    EXPECT_EQ(mysql.connection.get(), first);

    // CloseMysqlAndLog resets the owning pointer and logs at level 3.
    CloseMysqlAndLog(mysql);
    EXPECT_EQ(mysql.connection, nullptr);
    EXPECT_TRUE(log.hasLine(3, "close mysql now"));
}

TEST(OpenMysql, HandsOutTheConnectError)
{
    RootConnection root;
    ASSERT_TRUE(root.ok()) << root.error();
    root.exec("DROP DATABASE IF EXISTS open_absent");
    {
        LoaderInstallation install;
        LoaderMysql mysql;
        int err = 0;
        EXPECT_EQ(OpenMysql(mysql, install.programDirectory, "open_absent", err), 0);
        // 1049 comes from the unknown database.
        EXPECT_EQ(err, 1049);
        EXPECT_EQ(mysql.connection, nullptr);
    }
    {
        LoaderInstallation install(encipherSqlPassword("not the password"));
        LoaderMysql mysql;
        int err = 0;
        EXPECT_EQ(OpenMysql(mysql, install.programDirectory, "mysql", err), 0);
        // 1045 is the access-denied error from the wrong password.
        EXPECT_EQ(err, 1045);
        EXPECT_EQ(mysql.connection, nullptr);
    }
}

TEST(OpenMysql, LongNamesAreCutTo49Characters)
{
    LoaderInstallation install;
    LoaderMysql mysql;
    int err = 0;
    // A 60-character name is stored as its first 49 characters. No such database exists, so the
    // open fails with 1049.
    std::string name(60, 'n');
    EXPECT_EQ(OpenMysql(mysql, install.programDirectory, name.c_str(), err), 0);
    EXPECT_EQ(std::string(mysql.params.database), std::string(49, 'n'));
    EXPECT_EQ(err, 1049);
}

TEST(OpenMysql, AbsentDatabaseNameEndsTheProgram)
{
    RunLogCapture log;
    LoaderInstallation install;
    // A null name makes OpenMysql log at level 2 and end the process with status 1, so the call
    // runs in a forked child.
    ForkedChild child([&](int) {
        LoaderMysql mysql;
        int err = 0;
        OpenMysql(mysql, install.programDirectory, nullptr, err);
        return 0;
    });
    EXPECT_EQ(child.wait(), 1);
    EXPECT_TRUE(log.hasLine(2, "assert(dbname) failed."));
}
