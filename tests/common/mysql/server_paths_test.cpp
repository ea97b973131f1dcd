#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mysql/server_paths.h"
#include "common/platform/path.h"
#include "support/scratch_dir.h"

TEST(MysqlPaths, ParentDirectoryCutsAtTheLastSeparator)
{
    struct Case {
        const char* programDirectory;
        bool found;
        const char* parent;
    };
    const std::vector<Case> cases = {
        {"/opt/R/hx", true, "/opt/R/"},
        {"/opt/R/hx/", true, "/opt/R/"},  // one trailing separator is the directory's own
        {"C:\\R\\hx", true, "C:\\R\\"},
        {"R\\hx/sub", true, "R\\"},        // a backslash is taken before any slash
        {"hx", false, ""},
        {"/hx", true, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programDirectory);
        std::string parent = "unchanged";
        EXPECT_EQ(parentDirectory(c.programDirectory, parent), c.found);
        EXPECT_EQ(parent, c.found ? c.parent : "unchanged");
    }
}

TEST(MysqlPaths, DataDirectoryComesFromMysqlPathIni)
{
    ScratchDir root;
    writeFile(root / "mysql_path.ini", "[MySQL]\r\nPATH = " + root.path() + "/base\r\n");
    EXPECT_EQ(mysqlDataDirectory(root / "hx/"), root.path() + "/base/MYSQL/MySQL Server 5.0/data");
}

TEST(MysqlPaths, DataDirectoryWithoutTheFileIsRelative)
{
    ScratchDir root;
    EXPECT_EQ(mysqlDataDirectory(root / "hx"), "MYSQL/MySQL Server 5.0/data");
}

TEST(MysqlPaths, MissingKeyGivesAnEmptyBase)
{
    ScratchDir root;
    writeFile(root / "mysql_path.ini", "[mysql]\nbase = /elsewhere\n");
    EXPECT_EQ(mysqlDataDirectory(root / "hx"), "/MYSQL/MySQL Server 5.0/data");
}

TEST(MysqlPaths, ShowtablesLooksForTheFrmFileAsNamed)
{
    ScratchDir data;
    writeFile(data / "gwlog/A20101015.frm", "");
    EXPECT_TRUE(showtables(data.path().c_str(), "gwlog", "A20101015"));
    EXPECT_FALSE(showtables(data.path().c_str(), "gwlog", "a20101015"));
    EXPECT_FALSE(showtables(data.path().c_str(), "other", "A20101015"));
    EXPECT_FALSE(showtables(data.path().c_str(), "gwlog", "F20101015"));
    // The summary builder's data directory is written with backslashes.
    std::string windowsStyle = data.path() + "\\";
    EXPECT_TRUE(showtables(windowsStyle.c_str(), "gwlog", "A20101015"));
}

TEST(MysqlPaths, ShowtablesRefusesAbsentArguments)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(showtables(nullptr, "gwlog", "A20101015"));
    EXPECT_FALSE(showtables("/tmp", nullptr, "A20101015"));
    EXPECT_FALSE(showtables("/tmp", "gwlog", nullptr));
    std::string line = "param invalid, dir OR dbName OR tbName NULL\tshowtables, 218\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line + line);
}

TEST(MysqlPaths, ShowtablesAnswersNoForAPathThatDoesNotFit)
{
    std::string longDir(250, 'd');
    EXPECT_FALSE(showtables(longDir.c_str(), "gwlog", "A20101015"));
}

TEST(MysqlPaths, TableFilePathUsesSlashes)
{
    char buf[platform::kPathBufferSize];
    ASSERT_TRUE(formatTableFilePath(buf, "/srv/R", "gwlog", "A20101015", ".MYD"));
    EXPECT_STREQ(buf, "/srv/R/MYSQL/MySQL Server 5.0//data/gwlog/A20101015.MYD");
    std::string longBase(240, 'b');
    EXPECT_FALSE(formatTableFilePath(buf, longBase.c_str(), "gwlog", "A20101015", ".MYI"));
}
