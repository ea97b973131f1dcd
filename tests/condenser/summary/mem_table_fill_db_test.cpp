// The fill of the memory tables against the real server: records added up per key in the builder
// and written with multi-row upserts must leave every memory table exactly as one upsert per
// record left it (the reference, filled here statement by statement into a copy of the table),
// whether all records share one key, none do, the rows need several statements, the fold table
// overflows, or values fall outside a column's range; a stop during the fill fails the file, also
// one that comes between the reads of a file larger than one read.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime/running_flag.h"
#include "support/condenser/per_record_upserts.h"
#include "support/condenser/summary_db_fixture.h"
#include "support/server_global.h"

namespace {

constexpr uint32_t kUrlService = 0xC3993951u;

class MemTableFillTest : public SummaryDbTest {
protected:
    void TearDown() override
    {
        g_running = 1;
        SummaryDbTest::TearDown();
    }

    // Data file 0 of type holding the records, in blocks of up to 5000.
    void writeFile(char type, const std::vector<lsw::Record>& records)
    {
        std::vector<lsw::BlockSpec> blocks;
        for (size_t i = 0; i < records.size(); ++i) {
            if (i % 5000 == 0) {
                blocks.emplace_back();
                blocks.back().blockType = uint32_t(logstore::logTypeIndex(type));
                blocks.back().compressed = blocks.size() % 2 == 0;
            }
            blocks.back().records.push_back(records[i]);
        }
        store.writeData(kDay, type, 0, blocks);
    }

    // A copy of the builder's memory table of kind filled with one upsert per record through
    // connection; false when one of the statements failed (the fill stops there, as it did).
    bool fillReference(RootConnection& connection, char kind, const std::vector<lsw::Record>& records)
    {
        const std::string reference = "Ref_" + std::string(1, kind);
        if (connection.exec("create table " + reference + " like " + memTable(kind)) != 0) {
            ADD_FAILURE() << connection.error();
            return false;
        }
        for (const lsw::Record& record : records)
            for (const std::string& statement : perRecordUpserts(kind, reference, record, kDay))
                if (connection.exec(statement) != 0)
                    return false;
        return true;
    }

    // The builder's memory table of kind next to its reference.
    void expectSameAsReference(char kind, RootConnection* connection = nullptr)
    {
        RootConnection& c = connection ? *connection : *root;
        const Rows filled = queryRows(c, "select * from " + memTable(kind));
        EXPECT_FALSE(filled.empty()) << kind;
        EXPECT_EQ(filled, queryRows(c, "select * from Ref_" + std::string(1, kind))) << kind;
    }

    // Runs the fill of data file 0 of type; the builder stays for a look at its statements.
    bool fill(PipelineMidTable& table)
    {
        return table.GetMemTableNameList() && table.CreateMemTable() && table.MakeMemTable();
    }
};

// The number of rows a fill statement carries.
size_t rowsIn(const std::string& statement)
{
    return countOccurrences(statement, "),(") + 1;
}

struct FileCase {
    char type;
    std::vector<char> kinds;
    std::vector<lsw::Record> records;
};

// Every record of the file has the same key: each kind gets one row holding every record, sent
// in one statement; volumes add up past 64 bits and each record's total wraps as before.
TEST_F(MemTableFillTest, RecordsThatAllShareOneKeyBecomeOneRowPerKind)
{
    std::vector<FileCase> cases = {{'A', {'A', 'U'}, {}}, {'F', {'F'}, {}}, {'T', {'T'}, {}}};
    for (uint32_t i = 0; i < 3000; ++i) {
        const int32_t results[] = {3, 2, 4, 1};
        cases[0].records.push_back(actionRecord({1, 2, 3, kUrlService, 5, 6, results[i % 4], "10:11:12", 7, 8, 9}));
        cases[1].records.push_back(
            trafficRecord({1, 2, 3, 4, 5, 6, 0xF000000000000000ull + i, 0x2000000000000000ull, "10:11:12"}));
        cases[2].records.push_back(onlineRecord({1, 2, 3, 4, 5, 1000 + i, "10:11:12"}));
    }
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.type);
        writeFile(c.type, c.records);
        auto table = builder(c.type);
        ASSERT_TRUE(fill(*table));
        EXPECT_EQ(table->fillStatements().size(), c.kinds.size());
        for (char kind : c.kinds) {
            ASSERT_TRUE(fillReference(*root, kind, c.records));
            expectSameAsReference(kind);
            EXPECT_EQ(queryRows(*root, "select count(*) from " + memTable(kind)), Rows{"1"});
        }
        ASSERT_TRUE(table->Convert());
    }
    EXPECT_EQ(queryRows(*root, "select recordcount,rejectedcount,viruscount from MidA1M_20120331"),
              Rows{"750\t750\t750"});
    EXPECT_EQ(queryRows(*root, "select up_stream_flux,total_stream_flux from MidF1D_20120322"),
              Rows{"51881467707308118418500\t3458764513820545426500"});
    EXPECT_EQ(queryRows(*root, "select seconds from MidT7W_20120324"), Rows{"7498500"});
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0", "F\t0\t0\t0", "T\t0\t0\t0"}));
}

// No two records share a key: every record is a row of its own, all in one statement per kind.
TEST_F(MemTableFillTest, FileWithNoSharedKeyKeepsEveryRecordItsOwnRow)
{
    std::vector<FileCase> cases = {{'A', {'A', 'U'}, {}}, {'F', {'F'}, {}}, {'T', {'T'}, {}}};
    for (uint32_t i = 0; i < 2000; ++i) {
        const std::string time = (i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + ":" + std::to_string(10 + i % 50);
        cases[0].records.push_back(
            actionRecord({7, i + 1, 3, kUrlService, 5, i % 4, int32_t(2 + i % 3), time, 1 + i % 5, i % 3, i % 2}));
        cases[1].records.push_back(trafficRecord({7, i + 1, 3, 4, 5, i % 4, uint64_t(i) << 40, i, time}));
        cases[2].records.push_back(onlineRecord({7, i + 1, 3, 4, 5, i, time}));
    }
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.type);
        writeFile(c.type, c.records);
        auto table = builder(c.type);
        ASSERT_TRUE(fill(*table));
        EXPECT_EQ(table->fillStatements().size(), c.kinds.size());
        for (char kind : c.kinds) {
            ASSERT_TRUE(fillReference(*root, kind, c.records));
            expectSameAsReference(kind);
            EXPECT_EQ(queryRows(*root, "select count(*) from " + memTable(kind)), Rows{"2000"});
        }
    }
}

// A file's rows that do not fit one statement go out in several, each within the limit: the
// server's packet limit (read from the server) or the builder's own cap, whichever is lower.
TEST_F(MemTableFillTest, RowsBeyondOneStatementAreSpreadOverSeveral)
{
    std::vector<lsw::Record> records;
    for (uint32_t i = 0; i < 2000; ++i)
        records.push_back(actionRecord({7, i + 1, 3, 4, 5, 6, 3, "12:00:00", 0, 1, 2}));
    writeFile('A', records);
    struct Case {
        const char* name;
        const char* packet;  // the server's max_allowed_packet, or null to leave it
        size_t cap;
        size_t limit;  // the longest statement expected
    };
    const Case cases[] = {{"server packet 16 KiB", "16384", CMidTable::kFillStatementBytes, 16384 - 1024},
                          {"builder cap 2000 bytes", nullptr, 2000, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDatabase scratch(database() + "_s");
        ASSERT_TRUE(scratch.ok());
        std::unique_ptr<ServerGlobal> packet;
        if (c.packet) {
            packet = std::make_unique<ServerGlobal>("max_allowed_packet", c.packet);
            ASSERT_TRUE(packet->ok());
        }
        PipelineMidTable table(scratch.name(), sampleDefinitionFile());
        table.setFile(store.device(), kDevId, 'A', kDay, 0);
        table.limitFillStatements(c.cap);
        ASSERT_TRUE(fill(table));
        const std::vector<std::string> fills = table.fillStatements();
        EXPECT_GT(fills.size(), 4u);
        size_t rows = 0;
        for (const std::string& s : fills) {
            EXPECT_LE(s.size(), c.limit);
            rows += rowsIn(s);
        }
        EXPECT_EQ(rows, 2000u);
        RootConnection check(scratch.name());
        ASSERT_TRUE(fillReference(check, 'A', records));
        expectSameAsReference('A', &check);
        ASSERT_TRUE(table.Convert());
        EXPECT_EQ(queryRows(check, "select count(*), sum(recordcount), min(user_crc), max(user_crc) from MidA1D_20120322"),
                  Rows{"2000\t2000\t1\t2000"});
    }
}

// More different keys than the fold table holds, each twice and far apart: the rows go out in
// parts as the table fills, and the memory table adds the parts up.
TEST_F(MemTableFillTest, KeysBeyondTheFoldTableAreWrittenInPartsAndAddedUpByTheServer)
{
    const uint32_t keys = 40000;
    std::vector<lsw::Record> records;
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t k = 1; k <= keys; ++k)
            records.push_back(onlineRecord({7, k, 3, 4, 5, k, "08:00:00"}));
    writeFile('T', records);
    setDebugLevel(1);
    auto table = builder('T');
    ASSERT_TRUE(fill(*table));
    EXPECT_EQ(queryRows(*root, "select count(*), sum(seconds = 2 * user_crc) from " + memTable('T')),
              Rows{"40000\t40000"});
    EXPECT_GT(table->fillStatements().size(), 2u);
    EXPECT_NE(log.text().find(memTable('T') + ": 80000 records folded into 80000 rows, "), std::string::npos)
        << log.text().substr(0, 3000);
}

// Values beyond a memory table column's range: without a strict mode the server cuts them to
// the range's end, and rows cut to one key add up, as records did one by one. In a mode strict
// for transactional tables only, one upsert per record failed, while a multi-row statement into
// a memory table cuts such a value in any row but its first: the fill must fail as before.
TEST_F(MemTableFillTest, ValuesOutOfAColumnsRangeEndAsOneUpsertPerRecordEnded)
{
    const std::vector<lsw::Record> records = {
        onlineRecord({1, 2, 3, 4, 5, 10, "10:00:00"}),
        onlineRecord({2, 2, 3, 4, 5, 2000000000, "10:00:00"}),  // three of them pass 2^32 - 1
        onlineRecord({2, 2, 3, 4, 5, 2000000000, "10:01:00"}),
        onlineRecord({2, 2, 3, 4, 5, 2000000000, "10:02:00"}),
        onlineRecord({3, 2, 3, 4, 5, 7, "-1:00:00"}),  // negative slots go out unsigned: too large
        onlineRecord({3, 2, 3, 4, 5, 8, "-2:00:00"}),
    };
    writeFile('T', records);
    struct Case {
        const char* mode;
        bool filled;
    };
    for (const Case& c : {Case{"''", true}, Case{"'STRICT_TRANS_TABLES'", false}}) {
        SCOPED_TRACE(c.mode);
        ScratchDatabase scratch(database() + "_m");
        ASSERT_TRUE(scratch.ok());
        ServerGlobal mode("sql_mode", c.mode);
        ASSERT_TRUE(mode.ok());
        PipelineMidTable table(scratch.name(), sampleDefinitionFile());
        table.setFile(store.device(), kDevId, 'T', kDay, 0);
        EXPECT_EQ(fill(table), c.filled);
        RootConnection reference(scratch.name());
        EXPECT_EQ(fillReference(reference, 'T', records), c.filled);
        if (c.filled) {
            EXPECT_EQ(queryRows(reference, "select group_crc,seconds,time from " + memTable('T')),
                      sorted({"1\t10\t120", "2\t4294967295\t120", "3\t15\t2147483647"}));
            EXPECT_EQ(queryRows(reference, "select * from " + memTable('T')),
                      queryRows(reference, "select * from Ref_T"));
        } else {
            ASSERT_FALSE(table.fillStatements().empty());
            EXPECT_EQ(table.fillStatements()[0].rfind(
                          "set statement sql_mode='STRICT_TRANS_TABLES,STRICT_ALL_TABLES' for insert into Mem_", 0),
                      0u);
            EXPECT_TRUE(log.contains("Out of range value"));
        }
    }
}

// A stop that comes while a fill statement runs: the rest of the fill is not sent and the file
// fails, so it is neither converted nor recorded; taken up again, it is counted once.
TEST_F(MemTableFillTest, StopDuringTheFillFailsTheFile)
{
    std::vector<ActionFields> fields;
    for (uint32_t i = 0; i < 300; ++i)
        fields.push_back({7, i + 1, 3, kUrlService, 5, 6, 3, "12:00:00", 1, 1, 2});
    std::vector<lsw::Record> records;
    for (const ActionFields& f : fields)
        records.push_back(actionRecord(f));
    writeFile('A', records);

    auto table = builder('A');
    table->limitFillStatements(2000);
    table->stopAfter("insert into " + memTable('A'), 2);
    EXPECT_FALSE(table->processFile());
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "MakeMemTable failed"));
    EXPECT_EQ(table->fillStatements().size(), 2u);
    EXPECT_EQ(store.savedFileId(kDay, 'A'), -1);
    EXPECT_TRUE(bookkeeping().empty());

    g_running = 1;
    auto again = builder('A');
    ASSERT_TRUE(again->processFile());
    for (char kind : {'A', 'U'}) {
        const std::string k(1, kind);
        EXPECT_EQ(queryRows(*root, actionRowsQuery("Mid" + k + "1D_20120322", kind, true)),
                  expectedActionRows(fields, kind, true))
            << kind;
    }
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0"}));
}

}  // namespace

namespace {

// The record bytes of every "read N bytes ok" trace line of the log text, in order.
std::vector<uint64_t> readSizes(const std::string& logText)
{
    std::vector<uint64_t> sizes;
    std::istringstream lines(logText);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(", at Midtable:");
        const size_t read = line.find("read ", at == std::string::npos ? 0 : at);
        unsigned long long bytes = 0;
        char tail[8] = {0};
        if (at != std::string::npos && read != std::string::npos &&
            sscanf(line.c_str() + read, "read %llu bytes %7s", &bytes, tail) == 2 && std::string(tail) == "ok")
            sizes.push_back(bytes);
    }
    return sizes;
}

// A stop that comes while a file larger than one read is being read: the fill ends after the
// read in hand, with part of the file folded, and the file is neither converted, nor recorded,
// nor saved. Taken up again, it is counted once.
TEST_F(MemTableFillTest, StopWhileAFileLargerThanOneReadIsReadFailsTheFile)
{
    setDebugLevel(1);  // the trace lines tell how much each read brought
    // Records of some 100 KB (the summaries read only their fixed fields), 20 to a block: 18
    // blocks hold more record bytes than one read brings. Keys and slots repeat throughout the
    // file, and the records after the first read bring rows of their own.
    std::vector<ActionFields> fields;
    std::vector<lsw::BlockSpec> blocks;
    uint64_t recordBytes = 0;
    for (uint32_t i = 0; i < 360; ++i) {
        const std::string time = "08:0" + std::to_string(i % 10) + ":00";
        fields.push_back({i < 340 ? 7u : 8u, i % 5 + 1, 3, i % 4 == 0 ? 77 : kUrlService, 5, 6, int32_t(2 + i % 4), time,
                          i % 3, 1, 2});
        lsw::Record record = actionRecord(fields.back());
        record.payload.append(100000, char('a' + i % 26));
        recordBytes += 4 + record.payload.size();
        if (i % 20 == 0) {
            blocks.emplace_back();
            blocks.back().blockType = uint32_t(logstore::logTypeIndex('A'));
            blocks.back().compressed = blocks.size() % 2 == 0;
        }
        blocks.back().records.push_back(std::move(record));
    }
    ASSERT_GT(recordBytes, uint64_t(RecordBuffer::kSize));
    store.writeData(kDay, 'A', 0, blocks);
    blocks.clear();

    {
        auto table = builder('A');
        table->stopWhenOpened(store.dataFile(kDay, 'A', 0));
        EXPECT_FALSE(table->processFile());
        EXPECT_TRUE(table->fillStatements().empty());
    }
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "MakeMemTable failed"));
    // One read, and not the whole file, was folded before the stop was seen.
    const std::vector<uint64_t> stopped = readSizes(log.text());
    ASSERT_EQ(stopped.size(), 1u) << log.text();
    EXPECT_GT(stopped[0], 0u);
    EXPECT_LT(stopped[0], recordBytes);
    EXPECT_EQ(store.savedFileId(kDay, 'A'), -1);
    EXPECT_TRUE(bookkeeping().empty());
    for (const char* summary : {"MidA1D_20120322", "MidU1D_20120322", "MidA1M_20120331", "MidU1M_20120331"})
        EXPECT_FALSE(tableExists(summary)) << summary;

    g_running = 1;
    auto again = builder('A');
    ASSERT_TRUE(again->processFile());
    const std::vector<uint64_t> all = readSizes(log.text());
    ASSERT_EQ(all.size(), 4u) << log.text();  // the stopped read, then two reads and the end
    EXPECT_EQ(all[1] + all[2], recordBytes);
    for (char kind : {'A', 'U'}) {
        const std::string k(1, kind);
        EXPECT_EQ(queryRows(*root, actionRowsQuery("Mid" + k + "1D_20120322", kind, true)),
                  expectedActionRows(fields, kind, true))
            << kind;
        EXPECT_EQ(queryRows(*root, actionRowsQuery("Mid" + k + "1M_20120331", kind, false)),
                  expectedActionRows(fields, kind, false))
            << kind;
    }
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0"}));
    EXPECT_EQ(store.savedFileId(kDay, 'A'), 0);
}

}  // namespace
