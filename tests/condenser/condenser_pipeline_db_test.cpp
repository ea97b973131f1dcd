// The summary builder's per-file pipeline against the real server with the sample definition
// file: records folded into memory tables and moved into the day, week and month tables, the
// kinds already converted, and interruptions at chosen statements followed by a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/condenser/summary_db_fixture.h"

namespace {

constexpr uint32_t kUrlService = 0xC3993951u;
constexpr uint32_t kUntimedService = 0xCB7741C5u;

using CondenserPipeline = SummaryDbTest;

std::vector<lsw::Record> actionRecords(const std::vector<ActionFields>& fields)
{
    std::vector<lsw::Record> records;
    for (const ActionFields& f : fields)
        records.push_back(actionRecord(f));
    return records;
}

// Slots of the time texts and the counters of the action results, through the memory table and
// into the day, week and month tables.
TEST_F(CondenserPipeline, ActionRecordsFoldIntoSlotsAndCounters)
{
    struct Input {
        const char* time;
        int32_t result;
        uint32_t group;
    };
    const Input inputs[] = {
        {"09:07:59", 1, 1}, {"24:00:00", 3, 2}, {"no digits", 2, 3}, {"23:59:59", 4, 4},
        {"00:04:59", 3, 5}, {"00:00:00", 2, 5}, {"00:03:10", 4, 5},  {"00:01:00", 7, 5},
        {"00:05:00", 3, 5},
    };
    std::vector<ActionFields> fields;
    for (const Input& in : inputs)
        fields.push_back({in.group, 11, 0x0A000001, 22, 33, 1, in.result, in.time, 0, 4, 5});
    writeRecords('A', actionRecords(fields));

    auto table = builder('A');
    ASSERT_TRUE(table->GetMemTableNameList());
    EXPECT_EQ(table->memTableNames(), (std::vector<std::string>{memTable('A'), memTable('U')}));
    ASSERT_TRUE(table->CreateMemTable());
    ASSERT_TRUE(table->MakeMemTable());

    // group, slot, recorded, rejected, virus, lastday
    const std::string memRows = "select group_crc,time,recordcount,rejectedcount,viruscount,lastday from ";
    EXPECT_EQ(queryRows(*root, memRows + memTable('A')),
              sorted({"1\t109\t0\t0\t0\t20120322", "2\t288\t1\t0\t0\t20120322", "3\t0\t0\t1\t0\t20120322",
                      "4\t287\t0\t0\t1\t20120322", "5\t0\t1\t1\t1\t20120322", "5\t1\t1\t0\t0\t20120322"}));
    EXPECT_TRUE(queryRows(*root, "select * from " + memTable('U')).empty());

    ASSERT_TRUE(table->Convert());
    EXPECT_EQ(queryRows(*root, "select group_crc,time,recordcount,rejectedcount,viruscount from MidA1D_20120322"),
              sorted({"1\t109\t0\t0\t0", "2\t288\t1\t0\t0", "3\t0\t0\t1\t0", "4\t287\t0\t0\t1", "5\t0\t1\t1\t1",
                      "5\t1\t1\t0\t0"}));
    const Rows periodRows = {"1\t0\t0\t0", "2\t1\t0\t0", "3\t0\t1\t0", "4\t0\t0\t1", "5\t2\t1\t1"};
    for (const char* period : {"MidA7W_20120324", "MidA1M_20120331"})
        EXPECT_EQ(queryRows(*root, std::string("select group_crc,recordcount,rejectedcount,viruscount from ") + period),
                  periodRows)
            << period;
    EXPECT_FALSE(tableExists(memTable('A')));
    EXPECT_FALSE(tableExists(memTable('U')));
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0"}));
}

TEST_F(CondenserPipeline, TrafficTotalWrapsAt64Bits)
{
    const uint64_t up = 0xFFFFFFFF00000000ull;  // 2^64 - 2^32
    const uint64_t down = 0x100000000ull;       // 2^32
    writeRecords('F', {trafficRecord({1, 2, 3, 4, 5, 6, up, down, "12:34:56"}),
                       trafficRecord({9, 2, 3, 4, 5, 6, 100, 23, "00:00:01"})});
    auto table = builder('F');
    ASSERT_TRUE(table->GetMemTableNameList());
    ASSERT_TRUE(table->CreateMemTable());
    ASSERT_TRUE(table->MakeMemTable());
    const std::string columns = "select group_crc,line_no,time,up_stream_flux,down_stream_flux,total_stream_flux from ";
    const Rows expected = sorted({"1\t6\t150\t18446744069414584320\t4294967296\t0", "9\t6\t0\t100\t23\t123"});
    EXPECT_EQ(queryRows(*root, columns + memTable('F')), expected);
    ASSERT_TRUE(table->Convert());
    EXPECT_EQ(queryRows(*root, columns + "MidF1D_20120322"), expected);
    EXPECT_EQ(queryRows(*root, "select group_crc,total_stream_flux from MidF7W_20120324"), sorted({"1\t0", "9\t123"}));
    EXPECT_EQ(bookkeeping(), Rows{"F\t0\t0\t0"});
}

// Volumes of one row add up past 2^64 in the tables: the file must still go through, or it
// would fail again in every cycle and hold up every later file of its type.
TEST_F(CondenserPipeline, TrafficSumsPastSixtyFourBitsStillConvert)
{
    const uint64_t big = 0xF000000000000000ull;
    writeRecords('F', {trafficRecord({1, 2, 3, 4, 5, 6, big, 1, "12:34:56"}),
                       trafficRecord({1, 2, 3, 4, 5, 6, big, 2, "12:34:57"})});
    auto table = builder('F');
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(queryRows(*root, "select up_stream_flux,down_stream_flux from MidF1D_20120322"),
              Rows{"34587645138205409280\t3"});
    EXPECT_EQ(queryRows(*root, "select up_stream_flux from MidF1M_20120331"), Rows{"34587645138205409280"});
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 0);
}

TEST_F(CondenserPipeline, OnlineTimeOfTheUntimedServiceIsLeftOut)
{
    writeRecords('T', {onlineRecord({1, 2, 3, kUntimedService, 5, 100, "10:00:00"}),
                       onlineRecord({2, 2, 3, 4, 5, 30, "10:00:00"}), onlineRecord({2, 2, 3, 4, 5, 12, "10:04:59"}),
                       onlineRecord({2, 2, 3, 4, 5, 7, "10:05:00"})});
    auto table = builder('T');
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(queryRows(*root, "select group_crc,serv_crc,time,seconds from MidT1D_20120322"),
              sorted({"2\t4\t120\t42", "2\t4\t121\t7"}));
    EXPECT_EQ(queryRows(*root, "select group_crc,seconds from MidT1M_20120331"), Rows{"2\t49"});
    EXPECT_EQ(store.savedFileId(kDay, 'T'), 0);
}

// Only records of the URL service with a non-zero index1 feed U; every action record feeds A.
TEST_F(CondenserPipeline, UrlKindTakesRecordsOfItsServiceWithIndex1)
{
    const std::vector<ActionFields> fields = {
        {1, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 0, 7, 8},   // index1 0: A only
        {2, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 9, 7, 8},   // A and U
        {2, 2, 3, kUrlService, 5, 6, 2, "08:01:00", 9, 7, 1},   // A and U, same U row
        {3, 2, 3, 12345, 5, 6, 3, "08:00:00", 9, 7, 8},         // other service: A only
    };
    writeRecords('A', actionRecords(fields));
    auto table = builder('A');
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(queryRows(*root, actionRowsQuery("MidU1D_20120322", 'U', true)), expectedActionRows(fields, 'U', true));
    EXPECT_EQ(queryRows(*root, "select group_crc,index1,time,recordcount,rejectedcount from MidU1D_20120322"),
              Rows{"2\t9\t96\t1\t1"});
    EXPECT_EQ(queryRows(*root, actionRowsQuery("MidA1D_20120322", 'A', true)), expectedActionRows(fields, 'A', true));
    EXPECT_EQ(queryRows(*root, "select count(*) from MidA1D_20120322"), Rows{"4"});
}

// Records too short for the fields a kind reads (an empty or cut payload) are skipped by that
// kind and counted in the trace; they never add rows of zeros. A record that holds the fields
// but no time text still counts, in slot 0.
TEST_F(CondenserPipeline, RecordsTooShortForTheirFieldsAreSkipped)
{
    auto cut = [](lsw::Record record, size_t length) {
        record.payload.resize(length);
        return record;
    };
    const lsw::Record url = actionRecord({1, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 9, 7, 8});
    writeRecords('A', {url, cut(url, 0), cut(url, 12), cut(url, 71)});
    const lsw::Record traffic = trafficRecord({1, 2, 3, 4, 5, 6, 100, 20, "10:00:00"});
    writeRecords('F', {traffic, cut(traffic, 0), cut(traffic, 55),
                       cut(trafficRecord({9, 2, 3, 4, 5, 6, 5, 1, "10:00:00"}), 56)});
    const lsw::Record online = onlineRecord({2, 2, 3, 4, 5, 30, "10:00:00"});
    writeRecords('T', {online, cut(online, 0), cut(online, 43), cut(onlineRecord({9, 2, 3, 4, 5, 7, "10:00:00"}), 44)});

    setDebugLevel(1);
    for (char type : {'A', 'F', 'T'}) {
        auto table = builder(type);
        ASSERT_TRUE(table->processFile()) << type;
    }
    // The 71-byte record holds every field of U but not index4 of A.
    EXPECT_EQ(queryRows(*root, "select group_crc,user_crc,index4,recordcount from MidA1D_20120322"),
              Rows{"1\t2\t8\t1"});
    EXPECT_EQ(queryRows(*root, "select group_crc,user_crc,index1,recordcount from MidU1D_20120322"),
              Rows{"1\t2\t9\t2"});
    EXPECT_EQ(queryRows(*root, "select group_crc,time,up_stream_flux,down_stream_flux from MidF1D_20120322"),
              sorted({"1\t120\t100\t20", "9\t0\t5\t1"}));
    EXPECT_EQ(queryRows(*root, "select group_crc,time,seconds from MidT1D_20120322"),
              sorted({"2\t120\t30", "9\t0\t7"}));
    const std::pair<char, int> skipped[] = {{'A', 3}, {'U', 2}, {'F', 2}, {'T', 2}};
    for (const auto& [kind, count] : skipped)
        EXPECT_TRUE(hasTraceLine(log.text(), memTable(kind) + ": " + std::to_string(count) +
                                                 " records too short for its fields, skipped"))
            << kind << "\n" << log.text();
}

// Rows of the largest data file the builder takes in: 32 MiB of records (its record buffer),
// each record as short as the kind allows and each its own row.
uint32_t rowsAtTheBound(uint32_t shortestPayload)
{
    return (CMidtableReader::kRecordBufferSize - 8 - shortestPayload) / (shortestPayload + 4) + 1;
}

// A file at that bound fits its memory tables: the server's default size would make it fail
// with "table is full" in every cycle and hold up its type.
TEST_F(CondenserPipeline, LargestDataFileFitsItsMemoryTables)
{
    // F has the largest rows: a real file of the shortest traffic records, each its own row.
    const uint32_t shortest = layout::traffic::kDownStreamFlux + 8;
    const uint32_t count = rowsAtTheBound(shortest);
    ASSERT_LE(uint64_t(count - 1) * (shortest + 4) + shortest + 8, CMidtableReader::kRecordBufferSize);
    ASSERT_GT(uint64_t(count) * (shortest + 4) + shortest + 8, CMidtableReader::kRecordBufferSize);
    std::vector<lsw::BlockSpec> blocks;
    const uint32_t perBlock = logstore::kMaxBlockSize / (logstore::kRecordHeaderSize + shortest);
    for (uint32_t i = 0; i < count; ++i) {
        if (i % perBlock == 0) {
            blocks.emplace_back();
            blocks.back().blockType = uint32_t(logstore::logTypeIndex('F'));
        }
        lsw::Record record = trafficRecord({i + 1, 2, 3, 4, 5, 6, 10, 1, ""});
        record.payload.resize(shortest);
        blocks.back().records.push_back(std::move(record));
    }
    store.writeData(kDay, 'F', 0, blocks);
    auto traffic = builder('F');
    ASSERT_TRUE(traffic->processFile()) << log.text().substr(0, 2000);
    EXPECT_EQ(queryRows(*root, "select count(*), sum(up_stream_flux), max(group_crc) from MidF1D_20120322"),
              Rows{std::to_string(count) + "\t" + std::to_string(uint64_t(count) * 10) + "\t" + std::to_string(count)});

    // The other kinds' memory tables, as the definitions create them, take their bound of rows.
    const struct {
        char type;
        char kind;
        uint32_t shortest;
    } kinds[] = {{'A', 'A', layout::action::kIndex4 + 4},
                 {'A', 'U', layout::action::kIndex3 + 4},
                 {'T', 'T', layout::online::kSeconds + 4}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto table = builder(k.type);
        ASSERT_TRUE(table->GetMemTableNameList());
        ASSERT_TRUE(table->CreateMemTable());
        const std::string rows = std::to_string(rowsAtTheBound(k.shortest));
        EXPECT_EQ(root->exec("insert into " + memTable(k.kind) + "(group_crc) select seq from seq_1_to_" + rows), 0u)
            << root->error();
        EXPECT_EQ(queryRows(*root, "select count(*) from " + memTable(k.kind)), Rows{rows});
    }
}

// A file whose kinds are all recorded as converted contributes nothing, drops what an earlier
// run left behind, and counts as processed without being read.
TEST_F(CondenserPipeline, FileOfConvertedKindsIsMarkedProcessedAtOnce)
{
    writeRecords('A', actionRecords({{1, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 9, 7, 8}}));
    ASSERT_EQ(root->exec("create table LogMid_7_20120322(type char not null, time int unsigned default 0,begin int "
                         "unsigned default 0, end int unsigned default 0,primary key(type, time, begin, end))"),
              0u);
    ASSERT_EQ(root->exec("insert into LogMid_7_20120322 values('A',0,0,0),('U',0,0,0)"), 0u);
    ASSERT_EQ(root->exec("create table " + memTable('A') + "(group_crc int)engine=memory"), 0u);

    setDebugLevel(1);
    auto table = builder('A');
    ASSERT_TRUE(table->processFile());
    EXPECT_TRUE(table->memTableNames().empty());
    EXPECT_EQ(store.savedFileId(kDay, 'A'), 0);
    EXPECT_EQ(tables(), Rows{"LogMid_7_20120322"});
    EXPECT_TRUE(hasTraceLine(log.text(), "make midle table for devid(7), date(20120322), type(A), fileid(0)"));
    for (const char* reading : {" bytes ok", " records done in "})
        EXPECT_EQ(log.text().find(reading), std::string::npos) << reading;
}

// A crash between the two conversions of an A file: only U is still to be made, and the A
// records are passed over.
TEST_F(CondenserPipeline, OnlyTheKindNotYetConvertedIsMade)
{
    const std::vector<ActionFields> fields = {
        {1, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 9, 7, 8},
        {1, 2, 3, kUrlService, 5, 6, 4, "08:02:00", 9, 7, 8},
        {2, 2, 3, 77, 5, 6, 3, "08:00:00", 9, 7, 8},
    };
    writeRecords('A', actionRecords(fields));
    ASSERT_EQ(root->exec("create table LogMid_7_20120322(type char not null, time int unsigned default 0,begin int "
                         "unsigned default 0, end int unsigned default 0,primary key(type, time, begin, end))"),
              0u);
    // U of another file is recorded: that says nothing about this one.
    ASSERT_EQ(root->exec("insert into LogMid_7_20120322 values('A',0,0,0),('U',1,0,0)"), 0u);

    setDebugLevel(1);
    auto table = builder('A');
    ASSERT_TRUE(table->GetMemTableNameList());
    EXPECT_EQ(table->memTableNames(), std::vector<std::string>{memTable('U')});
    ASSERT_TRUE(table->CreateMemTable());
    ASSERT_TRUE(table->MakeMemTable());
    EXPECT_TRUE(hasTraceLine(log.text(), memTable('A') + " not need to make"));
    EXPECT_FALSE(tableExists(memTable('A')));
    ASSERT_TRUE(table->Convert());

    EXPECT_EQ(queryRows(*root, actionRowsQuery("MidU1D_20120322", 'U', true)), expectedActionRows(fields, 'U', true));
    EXPECT_EQ(queryRows(*root, actionRowsQuery("MidU7W_20120324", 'U', false)), expectedActionRows(fields, 'U', false));
    for (const char* summary : {"MidA1D_20120322", "MidA7W_20120324", "MidA1M_20120331"})
        EXPECT_FALSE(tableExists(summary)) << summary;
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0", "U\t1\t0\t0"}));
}

// A statement that fails leaves the file unprocessed, with nothing of the failed kind counted;
// the next attempt by the same builder counts the file once.
TEST_F(CondenserPipeline, FailedStatementLeavesTheFileForTheNextAttempt)
{
    const std::vector<ActionFields> fields = {
        {1, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 9, 7, 8},
        {1, 2, 3, kUrlService, 5, 6, 2, "08:01:00", 9, 7, 8},
        {2, 2, 3, 77, 5, 6, 4, "13:00:00", 0, 7, 8},
    };
    writeRecords('A', actionRecords(fields));
    struct Case {
        const char* pattern;
        Rows recordedAfterFailure;
    };
    const Case cases[] = {
        {"insert into Mem_20120322_000_7_U", {}},                // an upsert
        {"start transaction", {}},                               // no transaction, nothing moved
        {"insert into MidA1M_", {}},                             // the last summary table of A
        {"insert into LogMid_7_20120322 value('A'", {}},         // the bookkeeping row
        {"commit", {}},                                          // the commit itself
        {"drop table Mem_20120322_000_7_A", {"A\t0\t0\t0"}},     // after the commit
        {"insert into MidU7W_", {"A\t0\t0\t0"}},                 // in the second conversion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ScratchDatabase scratch(database() + "_f");
        ASSERT_TRUE(scratch.ok());
        RootConnection check(scratch.name());
        PipelineMidTable table(scratch.name(), sampleDefinitionFile());
        table.setFile(store.device(), kDevId, 'A', kDay, 0);
        table.failStatements(c.pattern, 1);
        EXPECT_FALSE(table.processFile());
        EXPECT_EQ(store.savedFileId(kDay, 'A'), -1);
        EXPECT_EQ(queryRows(check, "select * from LogMid_7_20120322"), c.recordedAfterFailure);
        if (c.recordedAfterFailure.empty() && !queryRows(check, "show tables like 'MidA1D_20120322'").empty()) {
            EXPECT_TRUE(queryRows(check, "select * from MidA1D_20120322").empty());
        }

        ASSERT_TRUE(table.processFile());
        EXPECT_EQ(store.savedFileId(kDay, 'A'), 0);
        for (char kind : {'A', 'U'}) {
            const std::string k(1, kind);
            EXPECT_EQ(queryRows(check, actionRowsQuery("Mid" + k + "1D_20120322", kind, true)),
                      expectedActionRows(fields, kind, true))
                << kind;
            EXPECT_EQ(queryRows(check, actionRowsQuery("Mid" + k + "1M_20120331", kind, false)),
                      expectedActionRows(fields, kind, false))
                << kind;
        }
        EXPECT_TRUE(queryRows(check, "show tables like 'Mem\\_%'").empty());
        ASSERT_EQ(platform::removeFile(store.statusFile(kDay, 'A')), 0);
    }
}

// A file with a rejected header is skipped for good; a file with a damaged block counts up to the
// damage. Both count as processed.
TEST_F(CondenserPipeline, DamagedFilesCountAsProcessed)
{
    const std::vector<ActionFields> first = {{1, 2, 3, 4, 5, 6, 3, "08:00:00", 0, 7, 8},
                                             {1, 2, 3, 4, 5, 6, 2, "08:00:00", 0, 7, 8}};
    const std::vector<ActionFields> second = {{1, 2, 3, 4, 5, 6, 4, "08:00:00", 0, 7, 8}};
    lsw::BlockSpec good, damaged;
    good.blockType = damaged.blockType = uint32_t(logstore::logTypeIndex('A'));
    good.records = actionRecords(first);
    damaged.records = actionRecords(second);
    damaged.damage = lsw::BlockDamage::BadBlockHeader;
    store.writeData(kDay, 'A', 0, {good, damaged, good});
    writeFile(store.dataFile(kDay, 'A', 1), std::string(28, 'z'));
    store.setAge(kDay, 'A', 1, MidtableStore::kOld);

    auto table = builder('A');
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(queryRows(*root, actionRowsQuery("MidA1D_20120322", 'A', true)), expectedActionRows(first, 'A', true));

    table->setFile(store.device(), kDevId, 'A', kDay, 1);
    ASSERT_TRUE(table->processFile());
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "1 file is wrong file header, should be skipped"));
    EXPECT_EQ(store.savedFileId(kDay, 'A'), 1);
    EXPECT_EQ(queryRows(*root, actionRowsQuery("MidA1D_20120322", 'A', true)), expectedActionRows(first, 'A', true));
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0", "A\t1\t0\t0", "U\t1\t0\t0"}));
    EXPECT_TRUE(queryRows(*root, "show tables like 'Mem\\_%'").empty());
}

// A file whose last block ends in spare bytes after its last record (as the format allows) is
// summarised once and counts as processed.
TEST_F(CondenserPipeline, SpareBytesAtTheEndOfTheFileEndItNormally)
{
    const std::vector<TrafficFields> fields = {{1, 2, 3, 4, 5, 6, 100, 20, "10:00:00"},
                                               {1, 2, 3, 4, 5, 6, 50, 5, "10:01:00"},
                                               {8, 2, 3, 4, 5, 6, 7, 0, "11:00:00"}};
    lsw::BlockSpec first, last;
    first.blockType = last.blockType = uint32_t(logstore::logTypeIndex('F'));
    first.records = {trafficRecord(fields[0])};
    last.records = {trafficRecord(fields[1]), trafficRecord(fields[2])};
    last.compressed = true;
    last.trailing = std::string(11, '\0');
    store.writeData(kDay, 'F', 0, {first, last});

    auto table = builder('F');
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(queryRows(*root, "select group_crc,time,up_stream_flux,down_stream_flux from MidF1D_20120322"),
              sorted({"1\t120\t150\t25", "8\t132\t7\t0"}));
    EXPECT_EQ(bookkeeping(), Rows{"F\t0\t0\t0"});
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 0);
}

// Names and statements are cut at 1023 characters: a device id far too long for any table name
// makes the step fail in the server, without harm to the builder.
TEST_F(CondenserPipeline, OverlongDeviceIdFailsTheStep)
{
    writeRecords('A', actionRecords({{1, 2, 3, 4, 5, 6, 3, "08:00:00", 0, 7, 8}}));
    for (size_t length : {size_t(60), size_t(1100)}) {
        SCOPED_TRACE(length);
        PipelineMidTable table(database(), sampleDefinitionFile());
        table.setFile(store.device(), std::string(length, '7'), 'A', kDay, 0);
        EXPECT_FALSE(table.processFile());
        EXPECT_TRUE(log.hasLine(LOG_ERROR, "GetMemTableNameList failed"));
        EXPECT_EQ(store.savedFileId(kDay, 'A'), -1);
    }
    EXPECT_TRUE(tables().empty());
}

// Where the first run stops, and what it must have left behind for the restart to find.
enum class Crash { Before, After };  // the statement never reaches the server, or has just run

struct CrashPoint {
    const char* name;
    Crash when;
    const char* pattern;
    int occurrence;
    Rows bookkeepingAfterCrash;
    Rows memTablesAfterCrash;

    friend void PrintTo(const CrashPoint& point, std::ostream* out) { *out << point.name; }
};

class CondenserRestart : public SummaryDbTest, public ::testing::WithParamInterface<CrashPoint> {};

// However the first run ends, the restarted run on the same file leaves the summary tables as
// one whole pass over the file would, and a further pass adds nothing.
TEST_P(CondenserRestart, SummaryTablesHoldEachFileExactlyOnce)
{
    const CrashPoint& point = GetParam();
    const std::vector<ActionFields> fields = {
        {1, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 9, 7, 8}, {1, 2, 3, kUrlService, 5, 6, 2, "08:03:00", 9, 7, 8},
        {1, 2, 3, kUrlService, 5, 6, 4, "08:05:00", 9, 7, 8}, {2, 2, 3, 77, 5, 6, 3, "08:00:00", 0, 7, 8},
        {2, 2, 3, 77, 5, 6, 3, "21:40:00", 0, 7, 8},          {3, 2, 3, kUrlService, 5, 6, 3, "08:00:00", 0, 7, 8},
        {3, 2, 3, kUrlService, 5, 6, 3, "23:59:00", 4, 1, 8}, {1, 2, 3, kUrlService, 5, 6, 3, "08:04:59", 9, 7, 8},
    };
    writeRecords('A', actionRecords(fields));

    {
        auto first = builder('A');
        first->limitFillStatements(1);  // one row per statement: the fill of a kind takes several
        if (point.when == Crash::Before)
            first->crashAt(point.pattern, point.occurrence);
        else
            first->crashAfter(point.pattern, point.occurrence);
        EXPECT_THROW(first->processFile(), SimulatedCrash);
    }  // the connection closes: the server rolls back what was not committed
    EXPECT_EQ(store.savedFileId(kDay, 'A'), -1);
    EXPECT_EQ(bookkeeping(), point.bookkeepingAfterCrash);
    EXPECT_EQ(queryRows(*root, "show tables like 'Mem\\_%'"), point.memTablesAfterCrash);
    for (const std::string& left : point.memTablesAfterCrash)
        EXPECT_FALSE(queryRows(*root, "select * from " + left).empty()) << left;
    // Nothing of U was committed; A was, exactly when it is recorded. (Summary tables are made
    // before the transaction, so an empty one may be there.)
    for (const char* summary : {"MidU1D_20120322", "MidU7W_20120324", "MidU1M_20120331"}) {
        if (tableExists(summary)) {
            EXPECT_TRUE(queryRows(*root, std::string("select * from ") + summary).empty()) << summary;
        }
    }
    if (!point.bookkeepingAfterCrash.empty()) {
        EXPECT_EQ(queryRows(*root, actionRowsQuery("MidA1D_20120322", 'A', true)),
                  expectedActionRows(fields, 'A', true));
    } else {
        for (const char* summary : {"MidA1D_20120322", "MidA7W_20120324", "MidA1M_20120331"}) {
            if (tableExists(summary)) {
                EXPECT_TRUE(queryRows(*root, std::string("select * from ") + summary).empty()) << summary;
            }
        }
    }

    for (int pass = 0; pass < 2; ++pass) {
        auto restarted = builder('A');
        ASSERT_TRUE(restarted->processFile()) << "pass " << pass;
    }
    EXPECT_EQ(store.savedFileId(kDay, 'A'), 0);
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0"}));
    EXPECT_TRUE(queryRows(*root, "show tables like 'Mem\\_%'").empty());
    for (char kind : {'A', 'U'}) {
        const std::string k(1, kind);
        EXPECT_EQ(queryRows(*root, actionRowsQuery("Mid" + k + "1D_20120322", kind, true)),
                  expectedActionRows(fields, kind, true))
            << kind;
        for (const std::string period : {"7W_20120324", "1M_20120331"})
            EXPECT_EQ(queryRows(*root, actionRowsQuery("Mid" + k + period, kind, false)),
                      expectedActionRows(fields, kind, false))
                << kind << period;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CrashPoints, CondenserRestart,
    ::testing::Values(
        CrashPoint{"InTheUpsertsOfTheFile", Crash::Before, "insert into Mem_20120322_000_7_U", 2, {},
                   {"Mem_20120322_000_7_A", "Mem_20120322_000_7_U"}},
        // The bookkeeping row goes in with the conversion or not at all.
        CrashPoint{"AtTheBookkeepingInsert", Crash::Before, "insert into LogMid_7_20120322 value('A'", 1, {},
                   {"Mem_20120322_000_7_A", "Mem_20120322_000_7_U"}},
        CrashPoint{"RightAfterTheCommit", Crash::After, "commit", 1, {"A\t0\t0\t0"},
                   {"Mem_20120322_000_7_A", "Mem_20120322_000_7_U"}},
        CrashPoint{"AfterCommitBeforeDrop", Crash::Before, "drop table Mem_20120322_000_7_A", 1, {"A\t0\t0\t0"},
                   {"Mem_20120322_000_7_A", "Mem_20120322_000_7_U"}},
        CrashPoint{"BetweenTheTwoConversions", Crash::Before, "create table MidU1D_", 1, {"A\t0\t0\t0"},
                   {"Mem_20120322_000_7_U"}},
        CrashPoint{"InsideTheSecondTransaction", Crash::Before, "insert into MidU7W_", 1, {"A\t0\t0\t0"},
                   {"Mem_20120322_000_7_U"}}),
    [](const ::testing::TestParamInfo<CrashPoint>& info) { return std::string(info.param.name); });

}  // namespace
