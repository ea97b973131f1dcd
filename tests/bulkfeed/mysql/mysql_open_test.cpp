// The loader's configuration reading around its connection; opening connections is tested
// against the real server in tests/db.
#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/mysql/mysql_open.h"
#include "support/scratch_dir.h"
#include "support/run_log_capture.h"

TEST(GetSqlPath, ReadsThePathFromTheParentOfTheProgramDirectory)
{
    ScratchDir root;
    writeFile(root / "mysql_path.ini", "[mysql]\r\npath = /srv/R\r\n");
    std::string rootDirectory;
    // For program directory "<root>/hx", GetSqlPath reads "<root>/mysql_path.ini" and sets
    // rootDirectory to "<root>/" with a trailing slash.
    EXPECT_EQ(GetSqlPath(root / "hx", rootDirectory), "/srv/R");
    EXPECT_EQ(rootDirectory, root.path() + "/");
    // The one reader of mysql_path.ini compares names without regard to case.
    writeFile(root / "mysql_path.ini", "[MYSQL]\r\nPath = /srv/S\r\n");
    EXPECT_EQ(GetSqlPath(root / "hx", rootDirectory), "/srv/S");
}

TEST(GetSqlPath, ReportsWhyItHasNoPath)
{
    ScratchDir root;
    {
        RunLogCapture log;
        std::string rootDirectory = "unchanged";
        // "hx" holds no slash, so no parent is found: -1 is logged and rootDirectory keeps its old
        // value.
        EXPECT_EQ(GetSqlPath("hx", rootDirectory), "");
        EXPECT_EQ(rootDirectory, "unchanged");
        EXPECT_TRUE(log.hasLine(2, "Find pos err: -1 "));
    }
    {
        RunLogCapture log;
        std::string rootDirectory;
        // No mysql_path.ini exists yet in the root.
        EXPECT_EQ(GetSqlPath(root / "hx", rootDirectory), "");
        EXPECT_TRUE(log.hasLine(2, "Read config file failed"));
    }
    {
        RunLogCapture log;
        std::string rootDirectory;
        // A parent path of over 1100 characters does not fit the formatted file name, so snprintf
        // reports an error.
        EXPECT_EQ(GetSqlPath("/" + std::string(1100, 'p') + "/hx", rootDirectory), "");
        EXPECT_TRUE(log.hasLine(2, "Call snprintf error."));
    }
    {
        RunLogCapture log;
        // A path value over 1100 characters is reported as a failed read, not cut short.
        writeFile(root / "mysql_path.ini", "[mysql]\r\npath = /" + std::string(1100, 'p') + "\r\n");
        std::string rootDirectory;
        EXPECT_EQ(GetSqlPath(root / "hx", rootDirectory), "");
        EXPECT_TRUE(log.hasLine(2, "Read config file failed"));
    }
}

TEST(ReadDbConf, ReadsTheFourValuesOfDbConfig)
{
    ScratchDir program;
    writeFile(program / "config/dbconf.ini",
              "[DB_CONFIG]\r\nSQLPort = 3307\r\nSQLServer = 127.0.0.1\r\nSQLUser = loader\r\nSQLPWD = 02DAAD71750C4E945\r\n");
    DbConfValues values;
    ASSERT_TRUE(ReadDbConf(program.path(), values));
    EXPECT_EQ(values.port, "3307");
    EXPECT_EQ(values.server, "127.0.0.1");
    EXPECT_EQ(values.user, "loader");
    EXPECT_EQ(values.password, "02DAAD71750C4E945");
}

TEST(ReadDbConf, MissingFileClearsTheValues)
{
    RunLogCapture log;
    ScratchDir program;
    // The values are filled in beforehand to show that a failed read clears every one of them.
    DbConfValues values{"1", "host", "user", "pwd"};
    EXPECT_FALSE(ReadDbConf(program.path() + "/", values));
    EXPECT_EQ(values.port + values.server + values.user + values.password, "");
    EXPECT_TRUE(log.hasLine(2, "Read file failed"));
}
