/*
 * These tests check how the server's directories are derived. parentDirectory cuts a program
 * directory at its last separator, and readMysqlServerPaths takes a base from the path key of the
 * mysql section of an ini file and builds the data and log_data directories on it. showtables then
 * answers whether a table's .frm file exists in a database under such a data directory. Paths are
 * joined as written, so slash and backslash forms both appear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mysql/server_paths.h"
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
        // The unchanged marker shows that a failed search leaves the output untouched.
        std::string parent = "unchanged";
        EXPECT_EQ(parentDirectory(c.programDirectory, parent), c.found);
        EXPECT_EQ(parent, c.found ? c.parent : "unchanged");
    }
}

TEST(MysqlPaths, DirectoriesComeFromMysqlPathIni)
{
    ScratchDir root;
    // Section and key are found whatever their case, and either separator names the file.
    writeFile(root / "mysql_path.ini", "[MySQL]\r\nPATH = /srv/R\r\n");
    for (const std::string& ini : {root / "mysql_path.ini", root.path() + "\\mysql_path.ini"}) {
        MysqlServerPaths paths = readMysqlServerPaths(ini);
        EXPECT_TRUE(paths.iniRead);
        EXPECT_EQ(paths.base, "/srv/R");
        // The default separator is a backslash and the base is kept as written, so a slash-style
        // base ends up with mixed separators. Passing '/' builds the joined part with slashes.
        EXPECT_EQ(paths.dataDirectory(), "/srv/R\\MYSQL\\MySQL Server 5.0\\data");
        EXPECT_EQ(paths.logDataDirectory(), "/srv/R\\log_data\\");
        EXPECT_EQ(paths.dataDirectory('/'), "/srv/R/MYSQL/MySQL Server 5.0/data");
    }
}

TEST(MysqlPaths, DirectoriesAreRelativeWithoutTheFile)
{
    ScratchDir root;
    // With no file the base is empty and both directories come out relative.
    MysqlServerPaths paths = readMysqlServerPaths(root / "mysql_path.ini");
    EXPECT_FALSE(paths.iniRead);
    EXPECT_EQ(paths.dataDirectory(), "MYSQL\\MySQL Server 5.0\\data");
    EXPECT_EQ(paths.logDataDirectory(), "log_data\\");
    EXPECT_EQ(paths.dataDirectory('/'), "MYSQL/MySQL Server 5.0/data");
}

TEST(MysqlPaths, MissingKeyGivesAnEmptyBase)
{
    ScratchDir root;
    // The key is base, not path, so the base stays empty. The separator after it is still written,
    // which gives the leading one.
    writeFile(root / "mysql_path.ini", "[mysql]\nbase = /elsewhere\n");
    MysqlServerPaths paths = readMysqlServerPaths(root / "mysql_path.ini");
    EXPECT_EQ(paths.dataDirectory('/'), "/MYSQL/MySQL Server 5.0/data");
    EXPECT_EQ(paths.logDataDirectory(), "\\log_data\\");
}

TEST(MysqlPaths, ALongBaseIsKeptWhole)
{
    ScratchDir root;
    // The base is 1501 characters long and must come back whole.
    const std::string base = "/" + std::string(1500, 'b');
    writeFile(root / "mysql_path.ini", "[mysql]\npath = " + base + "\n");
    EXPECT_EQ(readMysqlServerPaths(root / "mysql_path.ini").base, base);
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
    // Each missing argument prints the same line to stderr once and returns false, so three calls
    // give three lines.
    EXPECT_FALSE(showtables(nullptr, "gwlog", "A20101015"));
    EXPECT_FALSE(showtables("/tmp", nullptr, "A20101015"));
    EXPECT_FALSE(showtables("/tmp", "gwlog", nullptr));
    std::string line = "param invalid, dir OR dbName OR tbName NULL\tshowtables, 218\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line + line);
}

TEST(MysqlPaths, ShowtablesAnswersNoForAPathThatDoesNotFit)
{
    // A 250-character directory with the database and table names added gives false instead of a
    // match.
    std::string longDir(250, 'd');
    EXPECT_FALSE(showtables(longDir.c_str(), "gwlog", "A20101015"));
}
