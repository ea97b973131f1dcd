// Which table a load file fills and how its rows go in.
#include <gtest/gtest.h>

#include "bulkfeed/load/load_context.h"
#include "bulkfeed/load/load_table_name.h"

TEST(LoadTableName, FromThePath)
{
    const struct {
        const char* path;
        const char* table;
    } cases[] = {
        {"/srv/R/log_data/tmp/A20101015.tmp.load", "A20101015"},
        {"D:\\R\\log_data\\tmp\\F20101015.tmp", "F20101015"},
        {"/mem/T20101015.tmp.load", "T20101015"},
        {"/srv/R/log_data/acct/oprlog/load/20101015093000_7.oprlog.dat.load", "oprlog"},
        // Only the file name decides: a directory named like a queue file names no oprlog.
        {"/srv/oprlog.dat/tmp/Q20101015.tmp.load", "Q20101015"},
        {"/srv/R/short", "short"},
        {"F20101015.tmp.load", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadTableName(c.path), c.table) << c.path;
}

TEST(LoadTableName, InsertWays)
{
    for (const char* table : {"AcConfig", "UserName", "TimeInfo"})
        EXPECT_STREQ(InsertWayFor(table), "replace") << table;
    for (const char* table : {"A20101015", "oprlog", "acconfig", "UserNames", ""})
        EXPECT_STREQ(InsertWayFor(table), "ignore") << table;
}

// Names from file names reach statements and paths only when they are plain.
TEST(LoadTableName, OnlyPlainNamesAreTableNames)
{
    for (const char* name : {"A20101015", "oprlog", "T_1"})
        EXPECT_TRUE(IsLoaderTableName(name)) << name;
    for (const char* name : {"", "a'b;drop", "x`y", "a.b", "../x", "a b", "A2010-101"})
        EXPECT_FALSE(IsLoaderTableName(name)) << name;
    EXPECT_FALSE(IsLoaderTableName(std::string(65, 'a')));
    EXPECT_EQ(QuoteIdentifier("T20101015"), "`T20101015`");
    EXPECT_EQ(QuoteIdentifier("a`b"), "`a``b`");
}
