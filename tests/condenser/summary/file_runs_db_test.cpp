// Runs of files against the real server: ready files after the one in hand that need the same
// kinds share its memory tables and conversion transactions, each file recorded once; a file
// that needs other kinds, has a rejected header or would take the run past its record bytes
// ends the run; a crash inside the shared transaction records none of the run's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/condenser/summary_db_fixture.h"

namespace {

constexpr uint32_t kUrlService = 0xC3993951u;

using FileRuns = SummaryDbTest;

// File f of a run: one key all files share, and one of its own.
std::vector<lsw::Record> trafficOfFile(uint32_t f)
{
    return {trafficRecord({1, 2, 3, 4, 5, 6, 100 + f, 10, "10:00:00"}),
            trafficRecord({10 + f, 2, 3, 4, 5, 6, 1, 1, "11:00:00"})};
}

const Rows kTrafficOfThreeFiles = sorted(
    {"1\t120\t303\t30\t333", "10\t132\t1\t1\t2", "11\t132\t1\t1\t2", "12\t132\t1\t1\t2"});
const char* const kTrafficDayRows = "select group_crc,time,up_stream_flux,down_stream_flux,total_stream_flux from MidF1D_20120322";

size_t statementsContaining(const PipelineMidTable& table, const std::string& part)
{
    size_t n = 0;
    for (const std::string& s : table.sent())
        n += s.find(part) != std::string::npos;
    return n;
}

// Three ready files make one memory table, one set of conversions and one transaction; each
// file gets its bookkeeping row, the read status moves to the last, and a file not yet ready
// stays out.
TEST_F(FileRuns, ReadyFilesShareMemoryTablesAndEachIsRecorded)
{
    for (uint32_t f = 0; f < 3; ++f)
        writeRecords('F', trafficOfFile(f), kDay, f);
    lsw::BlockSpec young;
    young.blockType = uint32_t(logstore::logTypeIndex('F'));
    young.records = trafficOfFile(9);
    store.writeData(kDay, 'F', 3, {young}, 0);

    setDebugLevel(1);
    auto table = builder('F');
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(queryRows(*root, kTrafficDayRows), kTrafficOfThreeFiles);
    EXPECT_EQ(bookkeeping(), sorted({"F\t0\t0\t0", "F\t1\t0\t0", "F\t2\t0\t0"}));
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 2);
    EXPECT_EQ(statementsContaining(*table, "create table Mem_"), 1u);
    EXPECT_EQ(statementsContaining(*table, "commit"), 1u);
    EXPECT_EQ(table->fillStatements().size(), 1u);
    EXPECT_EQ(statementsContaining(*table, "from Mem_20120322_000_7_F"), 3u);
    for (const char* joined : {"fileid(1) joins the memory tables of fileid(0)", "fileid(2) joins the memory tables of fileid(0)"})
        EXPECT_TRUE(hasTraceLine(log.text(), joined)) << joined;
    EXPECT_FALSE(log.text().find("fileid(3) joins") != std::string::npos);
    EXPECT_TRUE(queryRows(*root, "show tables like 'Mem\\_%'").empty());
}

// The day walker takes a run up once and goes on after its last file; a second walk finds
// nothing to do.
TEST_F(FileRuns, DayWalkerGoesOnAfterTheRun)
{
    for (uint32_t f = 0; f < 3; ++f) {
        writeRecords('F', trafficOfFile(f), kDay, f);
        writeRecords('T', {onlineRecord({1, 2, 3, 4, 5, 10 + f, "10:00:00"})}, kDay, f);
    }
    setDebugLevel(1);
    auto table = builder('F');
    ASSERT_TRUE(table->MakeMidTableForDay(kDay));
    EXPECT_EQ(bookkeeping(), sorted({"F\t0\t0\t0", "F\t1\t0\t0", "F\t2\t0\t0", "T\t0\t0\t0", "T\t1\t0\t0", "T\t2\t0\t0"}));
    EXPECT_EQ(countOccurrences(log.text(), "make midle table for devid(7), date(20120322), type(F)"), 1u);
    EXPECT_EQ(countOccurrences(log.text(), "make midle table for devid(7), date(20120322), type(T)"), 1u);
    EXPECT_EQ(queryRows(*root, "select seconds from MidT1D_20120322"), Rows{"33"});
    EXPECT_EQ(store.savedFileId(kDay, 'T'), 2);

    auto again = builder('F');
    ASSERT_TRUE(again->MakeMidTableForDay(kDay));
    EXPECT_TRUE(again->sent().empty());
    EXPECT_EQ(queryRows(*root, kTrafficDayRows), kTrafficOfThreeFiles);
}

// A file that still needs other kinds than the first (a crash recorded its A, not its U) does
// not share its tables: each is made on its own and every record counts once.
TEST_F(FileRuns, FileThatNeedsOtherKindsEndsTheRun)
{
    std::vector<ActionFields> all;
    for (uint32_t f = 0; f < 3; ++f) {
        const std::vector<ActionFields> fields = {{1, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 9, 7, 8},
                                                  {f + 2, 2, 3, kUrlService, 5, 6, 2, "09:00:00", 4, 7, 8}};
        std::vector<lsw::Record> records;
        for (const ActionFields& a : fields)
            records.push_back(actionRecord(a));
        writeRecords('A', records, kDay, f);
        all.insert(all.end(), fields.begin(), fields.end());
    }
    // File 1's A is in the summaries already, as a crash between its two conversions left it.
    {
        auto alone = builder('A', kDay, 1);
        alone->limitRunBytes(0);
        alone->crashAt("create table MidU1D_");
        EXPECT_THROW(alone->processFile(), SimulatedCrash);
    }
    ASSERT_EQ(bookkeeping(), Rows{"A\t1\t0\t0"});

    setDebugLevel(1);
    auto table = builder('A');
    ASSERT_TRUE(table->MakeMidTableForDay(kDay));
    EXPECT_FALSE(log.text().find("joins the memory tables") != std::string::npos);
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0", "A\t1\t0\t0", "U\t1\t0\t0", "A\t2\t0\t0", "U\t2\t0\t0"}));
    for (char kind : {'A', 'U'}) {
        const std::string k(1, kind);
        EXPECT_EQ(queryRows(*root, actionRowsQuery("Mid" + k + "1D_20120322", kind, true)),
                  expectedActionRows(all, kind, true))
            << kind;
    }
    EXPECT_TRUE(queryRows(*root, "show tables like 'Mem\\_%'").empty());
}

// A follower with a rejected header, or one that would take the run past its record bytes,
// ends the run there; the walker takes it up next on its own.
TEST_F(FileRuns, RejectedHeaderOrTooManyBytesEndTheRun)
{
    struct Case {
        const char* name;
        bool badSecond;        // file 1 has a header the reader rejects
        uint64_t runBytes;     // record bytes a run may bring together
        Rows firstRun;         // bookkeeping after the first file's step
    };
    const uint64_t fileBytes = 2 * (4 + trafficOfFile(0)[0].payload.size());
    const Case cases[] = {
        {"rejected header", true, RecordBuffer::kSize, {"F\t0\t0\t0"}},
        {"record bytes", false, 2 * fileBytes, {"F\t0\t0\t0", "F\t1\t0\t0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDatabase scratch(database() + "_r");
        ASSERT_TRUE(scratch.ok());
        RootConnection check(scratch.name());
        MidtableStore files;
        for (uint32_t f = 0; f < 3; ++f) {
            lsw::BlockSpec block;
            block.blockType = uint32_t(logstore::logTypeIndex('F'));
            block.records = trafficOfFile(f);
            files.writeData(kDay, 'F', f, {block});
        }
        if (c.badSecond) {
            writeFile(files.dataFile(kDay, 'F', 1), std::string(28, 'z'));
            files.setAge(kDay, 'F', 1, MidtableStore::kOld);
        }
        PipelineMidTable table(scratch.name(), sampleDefinitionFile());
        table.setFile(files.device(), kDevId, 'F', kDay, 0);
        table.limitRunBytes(c.runBytes);
        ASSERT_TRUE(table.processFile());
        EXPECT_EQ(queryRows(check, "select * from LogMid_7_20120322"), c.firstRun);

        ASSERT_TRUE(table.MakeMidTableForDay(kDay));
        EXPECT_EQ(queryRows(check, "select * from LogMid_7_20120322"),
                  sorted({"F\t0\t0\t0", "F\t1\t0\t0", "F\t2\t0\t0"}));
        EXPECT_EQ(files.savedFileId(kDay, 'F'), 2);
        const Rows expected = c.badSecond ? sorted({"1\t120\t202\t20\t222", "10\t132\t1\t1\t2", "12\t132\t1\t1\t2"})
                                          : kTrafficOfThreeFiles;
        EXPECT_EQ(queryRows(check, kTrafficDayRows), expected);
    }
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "1 file is wrong file header, should be skipped"));
}

// A crash inside the transaction that records the run's files: none of them is recorded, the
// restart makes the run again, and every record counts once.
TEST_F(FileRuns, CrashInsideTheSharedTransactionRecordsNoneOfItsFiles)
{
    for (uint32_t f = 0; f < 3; ++f)
        writeRecords('F', trafficOfFile(f), kDay, f);
    {
        auto first = builder('F');
        first->crashAt("insert into LogMid_7_20120322 value('F', 2");
        EXPECT_THROW(first->processFile(), SimulatedCrash);
    }
    EXPECT_TRUE(bookkeeping().empty());
    EXPECT_EQ(store.savedFileId(kDay, 'F'), -1);
    EXPECT_TRUE(queryRows(*root, kTrafficDayRows).empty());
    EXPECT_EQ(queryRows(*root, "show tables like 'Mem\\_%'"), Rows{"Mem_20120322_000_7_F"});

    for (int pass = 0; pass < 2; ++pass) {
        auto restarted = builder('F');
        ASSERT_TRUE(restarted->MakeMidTableForDay(kDay)) << pass;
    }
    EXPECT_EQ(bookkeeping(), sorted({"F\t0\t0\t0", "F\t1\t0\t0", "F\t2\t0\t0"}));
    EXPECT_EQ(queryRows(*root, kTrafficDayRows), kTrafficOfThreeFiles);
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 2);
    EXPECT_TRUE(queryRows(*root, "show tables like 'Mem\\_%'").empty());
}

}  // namespace
