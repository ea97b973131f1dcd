// The operation-log queue format: file names, the loader's rule for taking a file, and rows.
#include <gtest/gtest.h>

#include "bulkfeed/load/load_table_name.h"
#include "bulkfeed/oprlog/oprlog_format.h"

TEST(OprlogFormat, NamesAndTheLoadersRule)
{
    // A finished file ends in ".oprlog.dat.load", one still being written in ".oprlog.part".
    EXPECT_EQ(oprlogQueuedName("20101015093000_7"), "20101015093000_7.oprlog.dat.load");
    EXPECT_EQ(oprlogPartName("20101015093000_7"), "20101015093000_7.oprlog.part");
    // Stems that are empty or hold '/', '.' or a space give an empty name.
    for (const char* stem : {"", "a/b", "a.b", "x y"})
        EXPECT_EQ(oprlogQueuedName(stem), "") << stem;
    // 64 characters is the longest stem accepted.
    EXPECT_EQ(oprlogQueuedName(std::string(65, 'a')), "");
    EXPECT_FALSE(oprlogQueuedName(std::string(64, 'a')).empty());

    // A complete file is taken and fills the table oprlog; a file being written is left alone.
    EXPECT_TRUE(isTakenFromQueue(oprlogQueuedName("s1")));
    // The table name is taken from the file name alone, whatever directory it sits in.
    EXPECT_EQ(LoadTableName("/b/log_data/acct/oprlog/load/" + oprlogQueuedName("s1")), "oprlog");
    EXPECT_FALSE(isTakenFromQueue(oprlogPartName("s1")));
    // Only the ".dat.load" ending decides: "b.dat" is left, any "a.dat.load" is taken.
    EXPECT_FALSE(isTakenFromQueue("b.dat"));
    EXPECT_TRUE(isTakenFromQueue("a.dat.load"));
}

TEST(OprlogFormat, RowHoldsEveryFieldWithTextsEscaped)
{
    OprlogRecord r;
    // The largest 64-bit id and 32-bit time must print in full, and the result below keeps its
    // sign.
    r.oprId = 18446744073709551615ull;
    r.oprTime = 4294967295u;
    r.operatorName = "admin\tx";
    r.clientAddress = "10.0.0.1";
    r.operation = "add device\\2";
    r.result = -7;
    r.detail = "line1\nline2\r\xc4\xe3";
    std::string row;
    ASSERT_TRUE(formatOprlogRow(r, row));
    // The row opens with \N for the first column, separates fields with tabs and ends with a
    // newline; tab, newline and backslash are escaped, while carriage return and high bytes pass
    // unchanged.
    EXPECT_EQ(row, "\\N\t18446744073709551615\t4294967295\tadmin\\tx\t10.0.0.1\tadd device\\\\2\t-7\t"
                   "line1\\nline2\r\xc4\xe3\n");
}

TEST(OprlogFormat, TextLongerThanItsColumnIsRefused)
{
    OprlogRecord r;
    std::string row = "old";
    r.operatorName.assign(kOprlogOperatorMax, 'o');
    r.clientAddress.assign(kOprlogClientAddressMax, 'c');
    r.operation.assign(kOprlogOperationMax, 'p');
    r.detail.assign(kOprlogDetailMax, 'd');
    // Every text at exactly its column's maximum is accepted; one byte more is refused and the row
    // cleared.
    EXPECT_TRUE(formatOprlogRow(r, row));
    r.operation += 'p';
    EXPECT_FALSE(formatOprlogRow(r, row));
    EXPECT_EQ(row, "");
}
