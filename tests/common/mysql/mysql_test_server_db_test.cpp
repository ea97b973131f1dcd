// The test server behaves as the programs expect of their server: its data directory lies where
// mysql_path.ini points, table files keep the case of the table name, and it reads load files
// from ordinary directories.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/file.h"
#include "support/mysql_test_server.h"
#include "support/scratch_dir.h"

TEST(MysqlTestServer, DataDirectoryLiesUnderTheBase)
{
    const MysqlTestServer& server = mysqlTestServer();
    EXPECT_EQ(server.dataDir, server.base + "/MYSQL/MySQL Server 5.0/data");
    RootConnection root;
    ASSERT_TRUE(root.ok()) << root.error();
    EXPECT_EQ(root.scalar("SELECT @@datadir"), server.dataDir + "/");
}

TEST(MysqlTestServer, TableFilesKeepTheCaseOfTheName)
{
    ScratchDatabase db("sandbox_case");
    ASSERT_TRUE(db.ok());
    RootConnection root(db.name());
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_EQ(root.exec("CREATE TABLE A20101015 (id INT)"), 0u) << root.error();
    std::string dir = mysqlTestServer().dataDir + "/" + db.name() + "/";
    EXPECT_TRUE(platform::fileExists(dir + "A20101015.frm"));
    EXPECT_TRUE(platform::fileExists(dir + "A20101015.MYD"));
    EXPECT_FALSE(platform::fileExists(dir + "a20101015.frm"));
}

TEST(MysqlTestServer, LoadsFilesFromAScratchDirectory)
{
    ScratchDatabase db("sandbox_load");
    ASSERT_TRUE(db.ok());
    ScratchDir dir;
    std::string file = dir / "F20101015.tmp";
    writeFile(file, "1\tone\n2\ttwo\n3\tthree\n");
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    RootConnection root(db.name());
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_EQ(root.exec("CREATE TABLE F20101015 (id INT, name VARCHAR(16))"), 0u) << root.error();
    ASSERT_EQ(root.exec("LOAD DATA INFILE '" + file + "' INTO TABLE F20101015"), 0u) << root.error();
    EXPECT_EQ(root.scalar("SELECT COUNT(*) FROM F20101015"), "3");
    EXPECT_EQ(root.scalar("SELECT name FROM F20101015 WHERE id = 2"), "two");
}
