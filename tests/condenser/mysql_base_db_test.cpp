// The summary builder's connection against the real server.
#include <gtest/gtest.h>

#include <errmsg.h>

#include <string>

#include "condenser/mysql_base.h"
#include "support/condenser/condenser_settings.h"
#include "support/mysql_test_server.h"
#include "support/run_log_capture.h"

TEST(CMysqlBase, ConnectsOnFirstUse)
{
    ScratchDatabase db("base_first");
    ASSERT_TRUE(db.ok());
    CMysqlBase mysql(testServerSettings("base_first"));
    // Construction alone opens nothing: no client handle exists until the first statement.
    EXPECT_EQ(mysql.handle(), nullptr);
    EXPECT_FALSE(mysql.connected());
    ASSERT_EQ(mysql.execute("CREATE TABLE LogMid_1_20101015 (fileid INT)"), 0) << mysql.error();
    EXPECT_TRUE(mysql.connected());
    // Once connected, connect reports success again.
    EXPECT_EQ(mysql.connect(), 0);

    RootConnection root("base_first");
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root.scalar("SHOW TABLES LIKE 'LogMid_1_20101015'"), "LogMid_1_20101015");
}

TEST(CMysqlBase, QueryCountsRows)
{
    ScratchDatabase db("base_query");
    ASSERT_TRUE(db.ok());
    CMysqlBase mysql(testServerSettings("base_query"));
    ASSERT_EQ(mysql.execute("CREATE TABLE T (id INT)"), 0);
    ASSERT_EQ(mysql.execute("INSERT INTO T VALUES (1), (2), (3), (4)"), 0);
    // Seeded with 99 so that the zero counts below must come from query writing the count.
    uint64_t rows = 99;
    EXPECT_EQ(mysql.query("SELECT * FROM T WHERE id > 1", rows), 0);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(mysql.query("SELECT * FROM T WHERE id > 9", rows), 0);
    EXPECT_EQ(rows, 0u);
    rows = 99;
    EXPECT_EQ(mysql.query("UPDATE T SET id = id + 10", rows), 0);  // no result set
    EXPECT_EQ(rows, 0u);
    // Unlike execute's -1, query hands back the server's error number, here the one for an unknown
    // table.
    EXPECT_EQ(mysql.query("SELECT * FROM Missing", rows), 1146);
    // A statement that returns rows through execute keeps the connection usable.
    EXPECT_EQ(mysql.execute("SELECT * FROM T"), 0);
    EXPECT_EQ(mysql.query("SELECT * FROM T", rows), 0);
    EXPECT_EQ(rows, 4u);
}

TEST(CMysqlBase, QueryNeitherConnectsNorLogs)
{
    RunLogCapture log;
    CMysqlBase mysql(testServerSettings(""));
    uint64_t rows = 0;
    // Without a handle, query neither connects nor reaches the server: it reports the client's
    // server-gone code.
    EXPECT_EQ(mysql.query("SELECT 1", rows), CR_SERVER_GONE_ERROR);
    EXPECT_FALSE(mysql.connected());
    // init sets up a handle without connecting, so query still fails and connected stays false.
    ASSERT_EQ(mysql.init(), 0);
    EXPECT_NE(mysql.query("SELECT 1", rows), 0);
    EXPECT_FALSE(mysql.connected());
    // Neither failure in query writes a log line.
    EXPECT_EQ(log.text(), "");
}

TEST(CMysqlBase, UseSelectsTheDatabase)
{
    ScratchDatabase a("base_use_a"), b("base_use_b");
    ASSERT_TRUE(a.ok() && b.ok());
    CMysqlBase mysql(testServerSettings("base_use_a"));
    ASSERT_EQ(mysql.use("base_use_b"), 0);
    ASSERT_EQ(mysql.execute("CREATE TABLE Mem_A_1 (id INT)"), 0);
    RootConnection root("base_use_b");
    EXPECT_EQ(root.scalar("SHOW TABLES LIKE 'Mem_A_1'"), "Mem_A_1");

    RunLogCapture log;
    // A failed use returns -1 and keeps the same text in error() as in the level 2 log line.
    EXPECT_EQ(mysql.use("base_absent"), -1);
    EXPECT_EQ(mysql.error(), "execute use base_absent failed, error:Unknown database 'base_absent'");
    EXPECT_TRUE(log.hasLine(2, "execute use base_absent failed, error:Unknown database 'base_absent'"));
    // An 1100-character database name also fails with -1.
    EXPECT_EQ(mysql.use(std::string(1100, 'x').c_str()), -1);
}

TEST(CMysqlBase, FailedStatementLeavesAndLogsItsText)
{
    ScratchDatabase db("base_fail");
    ASSERT_TRUE(db.ok());
    RunLogCapture log;
    CMysqlBase mysql(testServerSettings("base_fail"));
    EXPECT_EQ(mysql.execute("DROP TABLE Missing"), -1);
    EXPECT_EQ(mysql.error(), "execute DROP TABLE Missing failed, error:Unknown table 'base_fail.Missing'");
    // The level 2 log line carries the same text that error() holds.
    EXPECT_TRUE(log.hasLine(2, mysql.error()));
    EXPECT_EQ(mysql.execute("DO 1"), 0);  // the connection stays usable
}

TEST(CMysqlBase, FailedConnectLeavesAndLogsItsText)
{
    RunLogCapture log;
    DbConnectionSettings settings = testServerSettings("");
    settings.password = "wrong";
    CMysqlBase mysql(settings);
    EXPECT_EQ(mysql.connect(), -1);
    // After a failed connect, execute also returns -1.
    EXPECT_EQ(mysql.execute("DO 1"), -1);
    // rfind from position 0 checks only the prefix, because the host part after the at sign
    // varies.
    EXPECT_EQ(mysql.error().rfind("connect failed, error:Access denied for user 'root'@", 0), 0u) << mysql.error();
    EXPECT_TRUE(log.hasLine(2, mysql.error()));

    // New settings take effect at the next connect, after a release as the main loop does it.
    mysql.release();
    // The new settings are stored here and used by the connect that follows.
    mysql.setSettings(testServerSettings(""));
    EXPECT_EQ(mysql.connect(), 0);
    EXPECT_EQ(mysql.execute("DO 1"), 0);
}

TEST(CMysqlBase, ReleaseDropsTheConnectionAndTheNextStatementReconnects)
{
    CMysqlBase mysql(testServerSettings(""));
    ASSERT_EQ(mysql.execute("SELECT 1"), 0);
    // The server thread id tells one session from the next.
    unsigned long before = mysql_thread_id(mysql.handle());
    mysql.release();
    EXPECT_EQ(mysql.handle(), nullptr);
    EXPECT_FALSE(mysql.connected());
    ASSERT_EQ(mysql.execute("DO 1"), 0);
    // A different thread id shows that execute opened a new session after release.
    EXPECT_NE(mysql_thread_id(mysql.handle()), before);
}
