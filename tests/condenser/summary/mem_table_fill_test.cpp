// The fill of the memory tables without a server: the exact statement of each kind, the sums
// it carries (volumes past 64 bits, each record's total wrapped; slots signed or unsigned as the
// kind always sent them), statements within their limit, kinds in the order named, and a failed
// statement ending the fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "condenser/summary/mem_table_fill.h"

namespace {

struct Sent {
    std::string statement;
    char kind;
    uint32_t rows;
};

class MemTableFillUnit : public ::testing::Test {
protected:
    MemTableFill fill{[this](const std::string& statement, char kind, uint32_t rows) {
        sent.push_back({statement, kind, rows});
        return failAt == 0 || sent.size() < failAt;
    }};
    std::vector<Sent> sent;
    size_t failAt = 0;  // the statement (counted from 1) that fails; 0 for none
};

// The statements keep the column lists and values of one upsert per record; only the rows are
// many and the update clause adds the row's own values.
TEST_F(MemTableFillUnit, EachKindWritesItsColumnsAndAddsItsCounters)
{
    fill.begin(20120322, 1 << 20, "");
    fill.fill('A', "Mem_A");
    fill.fill('U', "Mem_U");
    ASSERT_TRUE(fill.addAction({1, 2, 3, 4, 5, 6, 7, 8, uint32_t(-12)}, {1, 0, 0}));
    ASSERT_TRUE(fill.addAction({1, 2, 3, 4, 5, 6, 7, 8, uint32_t(-12)}, {0, 1, 0}));
    ASSERT_TRUE(fill.addUrl({1, 2, 3, 4, 5, 9, 7, 100}, {0, 0, 1}));
    ASSERT_TRUE(fill.finish());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].statement,
              "insert into Mem_A(group_crc,user_crc,host_ip,serv_crc,app_crc,private_type,recordcount,rejectedcount,"
              "viruscount,index3,index4,time,lastday)values(1,2,3,4,5,6,1,1,0,7,8,-12,20120322)on duplicate key update "
              "recordcount=recordcount+values(recordcount),rejectedcount=rejectedcount+values(rejectedcount),"
              "viruscount=viruscount+values(viruscount)");
    EXPECT_EQ(sent[1].statement,
              "insert into Mem_U(group_crc,user_crc,host_ip,serv_crc,app_crc,index1,index3,recordcount,rejectedcount,"
              "viruscount,time,lastday)values(1,2,3,4,5,9,7,0,0,1,100,20120322)on duplicate key update "
              "recordcount=recordcount+values(recordcount),rejectedcount=rejectedcount+values(rejectedcount),"
              "viruscount=viruscount+values(viruscount)");
    EXPECT_EQ(fill.figures('A').records, 2u);
    EXPECT_EQ(fill.figures('A').rows, 1u);

    sent.clear();
    fill.begin(20120322, 1 << 20, "");
    fill.fill('F', "Mem_F");
    const uint64_t big = 0xF000000000000000ull;
    ASSERT_TRUE(fill.addTraffic({1, 2, 3, 4, 5, 6, 150}, big, 0x2000000000000000ull));
    ASSERT_TRUE(fill.addTraffic({1, 2, 3, 4, 5, 6, 150}, big, 1));
    ASSERT_TRUE(fill.finish());
    ASSERT_EQ(sent.size(), 1u);
    // up and down add up exactly; total adds each record's up + down wrapped at 64 bits.
    EXPECT_EQ(sent[0].statement,
              "insert into Mem_F(group_crc, user_crc,host_ip,serv_crc,app_crc,line_no,up_stream_flux,down_stream_flux,"
              "total_stream_flux, time)values(1,2,3,4,5,6,34587645138205409280,2305843009213693953,"
              "18446744073709551617,150)on duplicate key update up_stream_flux = up_stream_flux + values(up_stream_flux),"
              "down_stream_flux = down_stream_flux + values(down_stream_flux),total_stream_flux = total_stream_flux + "
              "values(total_stream_flux)");

    sent.clear();
    fill.begin(20120322, 1 << 20, "set statement x for ");
    fill.fill('T', "Mem_T");
    ASSERT_TRUE(fill.addOnline({1, 2, 3, 4, 5, uint32_t(-12)}, 4000000000u));
    ASSERT_TRUE(fill.addOnline({1, 2, 3, 4, 5, uint32_t(-12)}, 4000000000u));
    ASSERT_TRUE(fill.finish());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].statement,
              "set statement x for insert into Mem_T(group_crc,user_crc,host_ip,serv_crc,app_crc,seconds,time)"
              "values(1,2,3,4,5,8000000000,4294967284)on duplicate key update seconds=seconds+values(seconds)");
}

// Rows beyond the limit go into further statements, none longer than the limit, every row once
// and in the order the keys came.
TEST_F(MemTableFillUnit, StatementsStayWithinTheLimit)
{
    const size_t limit = 400;
    fill.begin(20120322, limit, "");
    fill.fill('T', "Mem_T");
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_TRUE(fill.addOnline({i, 2, 3, 4, 5, 6}, i));
    ASSERT_TRUE(fill.finish());
    ASSERT_GT(sent.size(), 5u);
    std::string rows;
    uint32_t count = 0;
    const std::string head = "insert into Mem_T(group_crc,user_crc,host_ip,serv_crc,app_crc,seconds,time)values";
    const std::string tail = "on duplicate key update seconds=seconds+values(seconds)";
    for (const Sent& s : sent) {
        EXPECT_LE(s.statement.size(), limit);
        ASSERT_EQ(s.statement.rfind(head, 0), 0u);
        ASSERT_EQ(s.statement.substr(s.statement.size() - tail.size()), tail);
        rows += (rows.empty() ? "" : ",") + s.statement.substr(head.size(), s.statement.size() - head.size() - tail.size());
        count += s.rows;
    }
    EXPECT_EQ(count, 100u);
    std::string expected;
    for (uint32_t i = 0; i < 100; ++i)
        expected += (i ? ",(" : "(") + std::to_string(i) + ",2,3,4,5," + std::to_string(i) + ",6)";
    EXPECT_EQ(rows, expected);
}

// A row longer than the limit still goes, alone: a fill never stalls.
TEST_F(MemTableFillUnit, RowLongerThanTheLimitGoesAlone)
{
    fill.begin(20120322, 10, "");
    fill.fill('T', "Mem_T");
    ASSERT_TRUE(fill.addOnline({1, 2, 3, 4, 5, 6}, 1));
    ASSERT_TRUE(fill.addOnline({2, 2, 3, 4, 5, 6}, 1));
    ASSERT_TRUE(fill.finish());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rows, 1u);
    EXPECT_EQ(sent[1].rows, 1u);
}

// A statement that fails ends the fill: nothing after it is sent, and the fill reports it.
TEST_F(MemTableFillUnit, FailedStatementEndsTheFill)
{
    failAt = 2;
    fill.begin(20120322, 200, "");
    fill.fill('A', "Mem_A");
    fill.fill('U', "Mem_U");
    for (uint32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(fill.addAction({i, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 0, 0}));
        ASSERT_TRUE(fill.addUrl({i, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0}));
    }
    EXPECT_FALSE(fill.finish());
    EXPECT_EQ(sent.size(), 2u);
    for (const Sent& s : sent)
        EXPECT_EQ(s.kind, 'A') << "U comes after A, and A did not finish";
}

// A kind whose fold table is full is written out while records still come; later records of a
// key already written add up in the memory table, so the fill goes on with an empty table.
TEST_F(MemTableFillUnit, FullFoldTableIsWrittenOutAsRecordsCome)
{
    fill.begin(20120322, 1 << 20, "");
    fill.fill('T', "Mem_T");
    using OnlineFold = FoldTable<6, memrows::OnlineSums>;
    const uint32_t keys = OnlineFold::kMaxRows + 10;
    for (uint32_t k = 0; k < keys; ++k)
        ASSERT_TRUE(fill.addOnline({k, 2, 3, 4, 5, 6}, 1));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rows, OnlineFold::kMaxRows);
    ASSERT_TRUE(fill.finish());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].rows, 10u);
    EXPECT_EQ(fill.figures('T').records, keys);
    EXPECT_EQ(fill.figures('T').statements, 2u);
}

}  // namespace
