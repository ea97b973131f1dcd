// The row limit: a row of 24575 bytes with its newline is written whole; a longer one has its
// longest texts cut to fit (at a character boundary, never inside an escape pair), one line is
// logged, and the walk goes on, so an oversized record cannot stop the loader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/logstore/record_layout.h"
#include "support/bulkfeed/formatter_fixture.h"

namespace {

using namespace layout;

class RowLimit : public FormatterTest {};

// The C row of sample record 8 before its content.
const std::string kCHead = "\\N\t8\t1003\t0\t72\t76\t";

TEST_F(RowLimit, RowOfExactlyTheLimitIsWrittenWhole)
{
    const std::string content(24575 - kCHead.size() - 1, 'x');
    EntryBlock block;
    block.add(kActionC, samplePayload(kActionC, 8, {{tail_c::kContent, content}}));
    ASSERT_EQ(parse(block), 0);
    std::vector<std::string> rows = formatter->rowsOf('C');
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size() + 1, 24575u);
    EXPECT_EQ(rows[0], kCHead + content);
    EXPECT_FALSE(log.contains("cut from"));
}

TEST_F(RowLimit, RowOneByteLongerIsCutToTheLimit)
{
    const std::string content(24576 - kCHead.size() - 1, 'x');
    EntryBlock block;
    block.add(kActionC, samplePayload(kActionC, 8, {{tail_c::kContent, content}}));
    ASSERT_EQ(parse(block), 0);
    std::vector<std::string> rows = formatter->rowsOf('C');
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], kCHead + content.substr(1));
    EXPECT_TRUE(log.hasLine(1, "row of table C for record 8 cut from 24576 to 24575 bytes"));
    EXPECT_EQ(formatter->m_processedIds[0], 8u);
}

TEST_F(RowLimit, HundredKilobytesAreCutAndTheWalkGoesOn)
{
    std::string accented;
    while (accented.size() < 100000)
        accented += "\xC3\xA9";  // two-byte characters: a cut at an odd byte would split one
    const std::string backslashes(100001, '\\');  // escape pairs: an odd cut would split one
    EntryBlock block;
    block.add(kActionC, samplePayload(kActionC, 1, {{tail_c::kContent, accented}}))
        .add(kActionC, samplePayload(kActionC, 2))
        .add(kActionC, samplePayload(kActionC, 3, {{tail_c::kContent, backslashes}}))
        .add(kOnlineTimeContent, samplePayload(kOnlineTimeContent, 4, {{online::kContent, backslashes}}))
        .add(kRecordI, samplePayload(kRecordI, 5, {{record_i::kText3, accented}}))
        .add(kRecordW, samplePayload(kRecordW, 6, {{record_w::kLastText, backslashes}}))
        .add(kActionC, samplePayload(kActionC, 7));
    ASSERT_EQ(parse(block), 0);

    std::vector<std::string> c = formatter->rowsOf('C');
    ASSERT_EQ(c.size(), 4u);
    for (const std::string& row : c)
        EXPECT_LE(row.size() + 1, 24575u);
    // Record 1: whole characters only, as many as fit.
    std::string first = columnsOf(c[0])[6];
    EXPECT_EQ(first.size() % 2, 0u);
    EXPECT_EQ(first, accented.substr(0, first.size()));
    EXPECT_GE(c[0].size() + 1, 24574u);
    EXPECT_EQ(c[1], kCHead.substr(0, 3) + "2" + kCHead.substr(4) + "bytes");
    // Record 3: whole escape pairs only.
    std::string third = columnsOf(c[2])[6];
    EXPECT_EQ(third, std::string(third.size(), '\\'));
    EXPECT_EQ(third.size() % 2, 0u);
    EXPECT_EQ(c[3], kCHead.substr(0, 3) + "7" + kCHead.substr(4) + "bytes");

    // Table T is cut the same way.
    std::vector<std::string> t = formatter->rowsOf('T');
    ASSERT_EQ(t.size(), 1u);
    EXPECT_LE(t[0].size() + 1, 24575u);
    EXPECT_EQ(columnsOf(t[0]).size(), 14u);
    // The I row keeps the time text behind the text that was cut.
    std::vector<std::string> i = formatter->rowsOf('I');
    ASSERT_EQ(i.size(), 1u);
    std::vector<std::string> iColumns = columnsOf(i[0]);
    ASSERT_EQ(iColumns.size(), 18u);
    EXPECT_EQ(iColumns[14], "itext1");
    EXPECT_EQ(iColumns[17], "12:27:35");
    EXPECT_LE(i[0].size() + 1, 24575u);
    // A text that keeps its bytes is cut at a boundary too.
    std::vector<std::string> w = formatter->rowsOf('W');
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(columnsOf(w[0])[12].size() % 2, 0u);

    EXPECT_TRUE(log.contains("row of table C for record 1 cut from 100019 to "));
    EXPECT_TRUE(log.contains("row of table C for record 3 cut from 200021 to "));
    EXPECT_TRUE(log.contains("row of table T for record 4 cut from "));
    EXPECT_TRUE(log.contains("row of table I for record 5 cut from "));
    EXPECT_TRUE(log.contains("row of table W for record 6 cut from "));
    EXPECT_EQ(formatter->m_processedIds[0], 7u);
}

TEST_F(RowLimit, LongestTextIsCutFirst)
{
    // M: two full 256-byte texts and a long content; only the content gives way.
    const std::string text1(256, 'a'), text2(256, 'b');
    EntryBlock block;
    block.add(kActionM, samplePayload(kActionM, 7,
                                      {{tail_m::kText1, text1}, {tail_m::kText2, text2},
                                       {tail_m::kContent, std::string(50000, 'c')}}));
    ASSERT_EQ(parse(block), 0);
    std::vector<std::string> m = formatter->rowsOf('M');
    ASSERT_EQ(m.size(), 1u);
    std::vector<std::string> columns = columnsOf(m[0]);
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_EQ(columns[4], text1);
    EXPECT_EQ(columns[6], text2);
    EXPECT_EQ(m[0].size() + 1, 24575u);
}

TEST_F(RowLimit, WriteStepDropsARowBeyondTheBuffer)
{
    const std::string big(0x6000, 'x');
    EXPECT_EQ(formatter->WriteRow(kTableC, big.data(), uint32_t(big.size()), 1), 0);
    EXPECT_EQ(formatter->WriteRow(kTableC, big.data(), 0, 1), 0);
    EXPECT_EQ(formatter->WriteRow(TABLE_MAX, big.data(), 10, 1), 0);
    EXPECT_EQ(formatter->WriteRow(-1, big.data(), 10, 1), 0);
    EXPECT_EQ(formatter->WriteRow(kTableC, nullptr, 10, 1), 0);
    EXPECT_TRUE(log.hasLine(2, "buff==NULL||size<=0||size>=UDP_MAX_SQL||type>=TABLE_MAX||type<0"));
    EXPECT_EQ(formatter->fileInfo().totalfilesize, 0u);
    EXPECT_EQ(formatter->WriteRow(kTableC, big.data(), 0x5FFF, 1), 0);
    EXPECT_EQ(formatter->fileInfo().totalfilesize, 0x5FFFu);
}

}  // namespace
