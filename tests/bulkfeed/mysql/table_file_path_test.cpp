/*
 * Tests that MySQL table file paths are built under a base directory: the table path, server-style
 * escaping of database names, partition subfiles of action tables, and .frm backup paths under
 * log_data. Each formatter writes into a platform::kPathBufferSize buffer and returns false for
 * refused input or a result that does not fit.
 */
#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/mysql/table_file_path.h"
#include "common/platform/path.h"

TEST(TableFilePath, UsesSlashes)
{
    char buf[platform::kPathBufferSize];
    ASSERT_TRUE(formatTableFilePath(buf, "/srv/R", "gwlog", "A20101015", ".MYD"));
    EXPECT_STREQ(buf, "/srv/R/MYSQL/MySQL Server 5.0/data/gwlog/A20101015.MYD");
    std::string longBase(240, 'b');
    // A 240-byte base plus the rest of the path does not fit the buffer, so the call reports
    // false.
    EXPECT_FALSE(formatTableFilePath(buf, longBase.c_str(), "gwlog", "A20101015", ".MYI"));
}

TEST(TableFilePath, NamesAreWrittenAsTheServerWritesThem)
{
    char buf[platform::kPathBufferSize];
    ASSERT_TRUE(formatTableFilePath(buf, "/srv/R", "gw-log", "F20101015", ".frm"));
    // The '-' in the database name is written as @002d, the form the server uses in directory
    // names.
    EXPECT_STREQ(buf, "/srv/R/MYSQL/MySQL Server 5.0/data/gw@002dlog/F20101015.frm");
    // A name with non-ASCII bytes is refused rather than escaped.
    EXPECT_FALSE(formatTableFilePath(buf, "/srv/R", "caf\xc3\xa9", "F20101015", ".frm"));
}

TEST(TableFilePath, PartitionFilesOfAnActionTable)
{
    char buf[platform::kPathBufferSize];
    ASSERT_TRUE(formatPartitionFilePath(buf, "/srv/R", "gwlog", "A20101015", kActionPartitionParts[0], 0, ".MYD"));
    // The path is the table name, the part's text from kActionPartitionParts, then the
    // subpartition number: part 0 with number 0 ends in precordsp0.
    EXPECT_STREQ(buf, "/srv/R/MYSQL/MySQL Server 5.0/data/gwlog/A20101015#P#precord#SP#precordsp0.MYD");
    ASSERT_TRUE(formatPartitionFilePath(buf, "/srv/R", "gwlog", "A20101015", kActionPartitionParts[2], 30, ".MYI"));
    EXPECT_STREQ(buf, "/srv/R/MYSQL/MySQL Server 5.0/data/gwlog/A20101015#P#prvirus#SP#prvirussp30.MYI");
    EXPECT_STREQ(kActionPartitionParts[1], "#P#prejected#SP#prejectedsp");
    // Here the A table counts as an action table and the F table does not.
    EXPECT_TRUE(isActionTable("A20101015"));
    EXPECT_FALSE(isActionTable("F20101015"));
}

TEST(TableFilePath, FrmBackupBelowTheDayOrOprlog)
{
    char buf[platform::kPathBufferSize];
    ASSERT_TRUE(formatFrmBackupPath(buf, "/srv/R", "gwlog", "A20101015"));
    // The day directory is the table name without its first letter: A20101015 goes under 20101015.
    EXPECT_STREQ(buf, "/srv/R/log_data/gwlog/20101015/frm/A20101015.frm");
    ASSERT_TRUE(formatFrmBackupPath(buf, "/srv/R", "db1", "oprlog"));
    EXPECT_STREQ(buf, "/srv/R/log_data/db1/oprlog/frm/oprlog.frm");
    // Empty, one-letter, dot-dot and slash-bearing table names are refused, and a ".." database
    // below.
    for (const char* table : {"", "A", "..", "a/b", "a\\b"})
        EXPECT_FALSE(formatFrmBackupPath(buf, "/srv/R", "db1", table)) << table;
    EXPECT_FALSE(formatFrmBackupPath(buf, "/srv/R", "..", "A20101015"));
}
