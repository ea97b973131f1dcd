/*
 * Tests readCondenserServerPaths, which derives the log-data and MySQL data directories from the
 * path key of an ini file's Mysql section by appending fixed backslash-separated suffixes to that
 * base.
 */
#include <gtest/gtest.h>

#include "condenser/server_paths.h"
#include "support/scratch_dir.h"

TEST(CondenserServerPaths, ComeFromMysqlPathIni)
{
    ScratchDir root;
    writeFile(root / "mysql_path.ini", "[Mysql]\npath = /srv/R\n");
    CondenserServerPaths paths = readCondenserServerPaths(root.path() + "\\mysql_path.ini");
    EXPECT_EQ(paths.logDataDirectory, "/srv/R\\log_data\\");
    EXPECT_EQ(paths.mysqlDataDirectory, "/srv/R\\MYSQL\\MySQL Server 5.0\\data");
}

TEST(CondenserServerPaths, AreRelativeWithoutTheFile)
{
    ScratchDir root;
    // Without the ini file there is no base at all, so both paths are the bare relative suffixes
    // with no leading separator.
    CondenserServerPaths paths = readCondenserServerPaths(root.path() + "\\mysql_path.ini");
    EXPECT_EQ(paths.logDataDirectory, "log_data\\");
    EXPECT_EQ(paths.mysqlDataDirectory, "MYSQL\\MySQL Server 5.0\\data");
}

TEST(CondenserServerPaths, MissingKeyGivesAnEmptyBase)
{
    ScratchDir root;
    // The file exists but has no path key, so the base is empty and the separator is still added,
    // unlike the missing-file case.
    writeFile(root / "mysql_path.ini", "[mysql]\n");
    CondenserServerPaths paths = readCondenserServerPaths(root.path() + "/mysql_path.ini");
    EXPECT_EQ(paths.logDataDirectory, "\\log_data\\");
    EXPECT_EQ(paths.mysqlDataDirectory, "\\MYSQL\\MySQL Server 5.0\\data");
}
