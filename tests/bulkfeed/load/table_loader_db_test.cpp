// The bulk load against the test server: tables created from the shipped definitions, rows read
// back field for field as the formatter wrote them, loads repeated without doubling, the insert
// way's unique keys, the load statement's path, the .frm backups and the T table upgrade.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bulkfeed/oprlog/oprlog_format.h"
#include "common/logstore/record_layout.h"
#include "support/bulkfeed/load_file_writer.h"
#include "support/bulkfeed/loader_db_installation.h"
#include "support/bulkfeed/sample_records.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"

namespace {

using namespace layout;
namespace fs = std::filesystem;

// One record of every type, every text field holding the special bytes.
EntryBlock everyRecordType(uint32_t secondWord = kSampleSecondWord)
{
    auto texts = [](std::initializer_list<uint32_t> offsets) {
        SampleTexts t;
        for (uint32_t offset : offsets)
            t[offset] = specialText("@" + std::to_string(offset));
        return t;
    };
    const struct {
        uint32_t type;
        SampleTexts texts;
    } records[] = {
        {kActionM, texts({tail_m::kText1, tail_m::kText2, tail_m::kContent})},
        {kActionC, texts({tail_c::kContent})},
        {kActionO, texts({tail_o::kText, tail_o::kContent})},
        {kActionP, texts({tail_pu::kText, tail_pu::kContent})},
        {kActionU, texts({tail_pu::kText, tail_pu::kContent})},
        {kTraffic, {}},
        {kRecordW, texts({record_w::kText, record_w::kLastText})},
        {kRecordI, texts({record_i::kText1, record_i::kText2, record_i::kText3})},
        {kOnlineTime, {}},
        {kOnlineTimeContent, texts({online::kContent})},
        {kRecordS, texts({record_s::kText1, record_s::kText2, record_s::kText3})},
        {kRecordQ, {}},
    };
    EntryBlock block;
    uint32_t number = 1;
    for (const auto& r : records)
        block.add(r.type, withWord(samplePayload(r.type, number++, r.texts), common::kSecondWord, secondWord));
    return block;
}

// The table holds exactly the file's rows, in order, each column as LOAD DATA reads its field.
void expectTableHoldsRows(LoaderDbInstallation& inst, const std::string& table, const std::string& contents)
{
    SCOPED_TRACE(table);
    const std::vector<std::string> fileRows = rowLines(contents);
    const auto tableRows = inst.rows("SELECT * FROM `" + table + "` ORDER BY id");
    ASSERT_EQ(tableRows.size(), fileRows.size());
    for (size_t i = 0; i < fileRows.size(); ++i) {
        std::vector<std::string> fields = loadedFields(fileRows[i]);
        ASSERT_EQ(fields.front(), "<NULL>") << "the key is loaded as NULL";
        ASSERT_EQ(tableRows[i].size(), fields.size()) << "one column per field";
        for (size_t c = 1; c < fields.size(); ++c)
            EXPECT_EQ(tableRows[i][c], fields[c]) << "row " << i << " column " << c;
    }
}

std::string writeOprlogFile(LoaderDbInstallation& inst, const std::vector<OprlogRecord>& records)
{
    std::string contents;
    for (const OprlogRecord& r : records) {
        std::string row;
        EXPECT_TRUE(formatOprlogRow(r, row));
        contents += row;
    }
    const std::string path =
        inst.paths.dataRoot + "/log_data/" + inst.databaseName + "/oprlog/load/" + oprlogQueuedName("20101015093000_1");
    writeFile(path, contents);
    return path;
}

std::vector<OprlogRecord> sampleOperations()
{
    OprlogRecord a{1001, 1287135005, "admin", "10.0.0.1", "add device", 0, specialText("detail")};
    OprlogRecord b{1002, 1287135006, specialText("who").substr(0, 60), "::1", "delete\tuser", -3, ""};
    return {a, b};
}

class EveryTable : public ::testing::TestWithParam<const char*> {};

// Each table letter (and the operation log) on databases of several default character sets: the
// load statement names none, and the binary columns keep every byte.
TEST_P(EveryTable, LoadCreatesTheTableAndHoldsExactlyTheRows)
{
    LoaderDbInstallation inst(std::string("load_rows_") + GetParam());
    ASSERT_TRUE(inst.ok());
    ASSERT_EQ(inst.exec(std::string("ALTER DATABASE load_rows_") + GetParam() + " CHARACTER SET " + GetParam()), 0u);
    RunLogCapture log;
    const auto files = writeLoadFiles(inst.root, inst.base(), everyRecordType());
    ASSERT_EQ(files.size(), 12u);
    for (const auto& [letter, contents] : files) {
        const std::string table = std::string(1, letter) + "20101015";
        ASSERT_EQ(inst.loader.LoadWithRepair(inst.loadFile(table + ".tmp").c_str()), 0) << table;
        EXPECT_TRUE(log.hasLine(0, "table " + table + " not exist, ready to create table"));
        expectTableHoldsRows(inst, table, contents);
    }
    EXPECT_EQ(inst.countRows("A20101015"), 5u);
    EXPECT_EQ(inst.countRows("T20101015"), 2u);

    const std::string queued = writeOprlogFile(inst, sampleOperations());
    ASSERT_EQ(inst.loader.LoadWithRepair(queued.c_str()), 0);
    expectTableHoldsRows(inst, "oprlog", readFile(queued));
    EXPECT_EQ(inst.tableName, "oprlog");
}

INSTANTIATE_TEST_SUITE_P(Charsets, EveryTable, ::testing::Values("latin1", "utf8mb4", "gbk"));

// A load repeated after a crash (its read position was not saved) must not double the rows; two
// devices of an account number their records alike and must both be kept.
TEST(TableLoader, LoadingAgainAddsNothingAndDevicesWithEqualNumbersAreBothKept)
{
    LoaderDbInstallation inst("load_again");
    ASSERT_TRUE(inst.ok());
    EntryBlock block = everyRecordType(1003);
    block.addBytes(everyRecordType(2004).bytes());
    const auto files = writeLoadFiles(inst.root, inst.base(), block);
    ASSERT_EQ(files.size(), 12u);
    for (int round = 0; round < 2; ++round)
        for (const auto& [letter, contents] : files) {
            const std::string table = std::string(1, letter) + "20101015";
            ASSERT_EQ(inst.loader.LoadWithRepair(inst.loadFile(table + ".tmp").c_str()), 0) << table;
            EXPECT_EQ(inst.countRows(table), rowLines(contents).size()) << table << " round " << round;
        }
    EXPECT_EQ(inst.countRows("A20101015"), 10u);
    EXPECT_EQ(inst.scalar("SELECT COUNT(DISTINCT device_word) FROM F20101015"), "2");

    const std::string queued = writeOprlogFile(inst, sampleOperations());
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(inst.loader.LoadWithRepair(queued.c_str()), 0);
    EXPECT_EQ(inst.countRows("oprlog"), 2u);
}

// The statement quotes the path: a quote in a directory name, and a path whose escaped form is
// twice as long as the path, must reach the server whole.
TEST(TableLoader, LoadFilePathIsEscapedWhole)
{
    LoaderDbInstallation inst("load_path");
    ASSERT_TRUE(inst.ok());
    const auto files = writeLoadFiles(inst.root, inst.base(), everyRecordType());
    std::string dir = inst.root / "it's";
    while (dir.size() < 200)
        dir += "/''''''''''''''''''''";
    const std::string path = dir + "/F20101015.tmp.load";
    ASSERT_LT(path.size(), 256u);
    fs::create_directories(dir);
    fs::copy_file(inst.loadFile("F20101015.tmp"), path);
    ASSERT_EQ(inst.loader.LoadWithRepair(path.c_str()), 0);
    expectTableHoldsRows(inst, "F20101015", files.at('F'));

    // A path that does not fit a path buffer is refused, not cut.
    int err = 0;
    EXPECT_EQ(inst.loader.Load2Db((inst.root / std::string(300, 'p')).c_str(), "load_path", err), 3);
}

// The backup made when the loader creates a table replaces one left by an earlier table of the
// same name, so a later restore brings back the table as it is now.
TEST(TableLoader, CreationBacksUpTheFrmReplacingAStaleBackup)
{
    LoaderDbInstallation inst("load_backup");
    ASSERT_TRUE(inst.ok());
    RunLogCapture log;
    writeFile(inst.backupFile("F20101015"), "stale definition of an earlier F20101015");
    writeLoadFiles(inst.root, inst.base(), everyRecordType());
    ASSERT_EQ(inst.loader.LoadWithRepair(inst.loadFile("F20101015.tmp").c_str()), 0);
    EXPECT_TRUE(log.hasLine(3, "backup frm"));
    EXPECT_EQ(readFile(inst.backupFile("F20101015")), readFile(inst.tableFile("F20101015", ".frm")));
}

// A T table made before its rows had a content column gets `result` before the load; the backup
// follows the change, so a restore later does not take the column away again.
TEST(TableLoader, TTableWithoutResultGetsTheColumnAndItsBackupFollows)
{
    LoaderDbInstallation inst("load_upgrade");
    ASSERT_TRUE(inst.ok());
    std::string create;
    ASSERT_EQ(inst.loader.GetCreateDbSql("T20101015", create), 0);
    const std::string withoutResult = create.replace(create.find(", result blob"), 13, "");
    ASSERT_EQ(inst.exec(withoutResult), 0u);
    ASSERT_EQ(inst.loader.Repair().SolveFrmPo("load_upgrade", "T20101015", CTableRepair::kFrmBackup), 0);
    const std::string oldBackup = readFile(inst.backupFile("T20101015"));

    RunLogCapture log;
    const auto files = writeLoadFiles(inst.root, inst.base(), everyRecordType());
    ASSERT_EQ(inst.loader.LoadWithRepair(inst.loadFile("T20101015.tmp").c_str()), 0);
    EXPECT_TRUE(log.hasLine(0, "Update Table T20101015 Success!"));
    EXPECT_EQ(inst.scalar("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='load_upgrade' AND "
                          "TABLE_NAME='T20101015' ORDER BY ORDINAL_POSITION DESC LIMIT 1"),
              "result");
    expectTableHoldsRows(inst, "T20101015", files.at('T'));
    EXPECT_NE(readFile(inst.backupFile("T20101015")), oldBackup);
    EXPECT_EQ(readFile(inst.backupFile("T20101015")), readFile(inst.tableFile("T20101015", ".frm")));

    // The column is there now: the next load leaves the table alone.
    EXPECT_EQ(inst.loader.UpgradeResultColumn("T20101015"), 1);
    EXPECT_EQ(inst.loader.UpgradeResultColumn("F20101015"), 1);
    EXPECT_EQ(inst.loader.UpgradeResultColumn("T2010101"), 1);

    // With the .frm gone the table comes back from the backup with its column.
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    fs::remove(inst.tableFile("T20101015", ".frm"));
    ASSERT_EQ(inst.loader.LoadWithRepair(inst.loadFile("T20101015.tmp").c_str()), 0);
    expectTableHoldsRows(inst, "T20101015", files.at('T'));
}

// A T table the server refuses to change is not damaged: a repair would not help, and the load
// fails instead of running REPAIR TABLE on it.
TEST(TableLoader, RefusedUpgradeFailsWithoutRepair)
{
    LoaderDbInstallation inst("load_refused");
    ASSERT_TRUE(inst.ok());
    ASSERT_EQ(inst.exec("CREATE TABLE base_t(id int)"), 0u);
    ASSERT_EQ(inst.exec("CREATE VIEW T20101015 AS SELECT id FROM base_t"), 0u);
    RunLogCapture log;
    writeLoadFiles(inst.root, inst.base(), everyRecordType());
    EXPECT_EQ(inst.loader.UpgradeResultColumn("T20101015"), -2);
    EXPECT_EQ(inst.loader.LoadWithRepair(inst.loadFile("T20101015.tmp").c_str()), 3);
    EXPECT_TRUE(log.hasLine(0, "there is some problem with updatin"));
    EXPECT_FALSE(log.contains("Start repair table"));
}

// Without a definition of its own a table is not created from some other element: the load fails.
TEST(TableLoader, TableWithoutDefinitionIsNotCreated)
{
    ScratchDir dir;
    writeFile(dir / "gwlog.xml", "<root><table><A>create table `%s`(id int)</A></table><Mem><F>x</F></Mem></root>");
    LoaderDbInstallation inst("load_nodef", dir / "gwlog.xml");
    ASSERT_TRUE(inst.ok());
    RunLogCapture log;
    writeLoadFiles(inst.root, inst.base(), everyRecordType());
    EXPECT_EQ(inst.loader.LoadWithRepair(inst.loadFile("F20101015.tmp").c_str()), 3);
    EXPECT_TRUE(log.hasLine(2, "GetCreateDbSql F20101015 fail"));
    EXPECT_EQ(inst.scalar("SHOW TABLES"), "");
}

// Error 1050: the server holds a table whose .frm file is gone (a view stands in for it here: it
// has no data files). With a backup the .frm is restored and the load goes on after a pause;
// without one the table is alive on the server and is loaded, never dropped.
TEST(TableLoader, TableTheServerStillHoldsIsRestoredOrLoadedNeverDropped)
{
    for (bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with backup" : "without backup");
        LoaderDbInstallation inst("load_1050");
        ASSERT_TRUE(inst.ok());
        std::string create;
        ASSERT_EQ(inst.loader.GetCreateDbSql("F20101015", create), 0);
        ASSERT_EQ(inst.exec(create.replace(create.find("`F20101015`"), 11, "real_f")), 0u);
        ASSERT_EQ(inst.exec("CREATE VIEW F20101015 AS SELECT * FROM real_f"), 0u);
        ASSERT_EQ(inst.exec("SELECT COUNT(*) FROM F20101015"), 0u);  // the server now holds the view
        if (backup)
            writeFile(inst.backupFile("F20101015"), readFile(inst.tableFile("F20101015", ".frm")));
        fs::remove(inst.tableFile("F20101015", ".frm"));

        FakeEnv env;
        env.setNow(1287135005);
        RunLogCapture log;
        const auto files = writeLoadFiles(inst.root, inst.base(), everyRecordType());
        ASSERT_EQ(inst.loader.LoadWithRepair(inst.loadFile("F20101015.tmp").c_str()), 0);
        EXPECT_TRUE(log.contains("execute create table `F20101015`"));
        if (backup) {
            EXPECT_TRUE(log.hasLine(3, "SolveFrmPo  F20101015 ok."));
            EXPECT_GE(env.sleptMs, CTableLoader::kRecreatePauseMs);
            EXPECT_TRUE(fs::exists(inst.tableFile("F20101015", ".frm")));
        } else {
            EXPECT_TRUE(log.hasLine(0, "table F20101015 is still open on the server, load into it"));
        }
        EXPECT_EQ(inst.countRows("real_f"), rowLines(files.at('F')).size());
        EXPECT_FALSE(log.contains("table nRet"));
    }
}

// A name taken from a file name reaches statements and paths only when it is a plain table name.
TEST(TableLoader, LoadFileNamingNoTableIsRefused)
{
    LoaderDbInstallation inst("load_badname");
    ASSERT_TRUE(inst.ok());
    RunLogCapture log;
    const std::string path = inst.loadFile("F'2;drop.tmp.load");
    writeFile(path, "\\N\t1\n");
    int err = 0;
    EXPECT_EQ(inst.loader.Load2Db(path.c_str(), "load_badname", err), 3);
    EXPECT_TRUE(log.hasLine(2, "load file " + path + " names no table"));
    EXPECT_EQ(inst.tableName, "");
    EXPECT_EQ(inst.scalar("SHOW TABLES"), "");
}

TEST(TableLoader, MissingDatabaseFailsAndEmptyNameFails)
{
    LoaderDbInstallation inst("load_nodb");
    ASSERT_TRUE(inst.ok());
    ASSERT_EQ(inst.exec("DROP DATABASE load_nodb"), 0u);
    FakeEnv env;
    env.setNow(1287135005);
    RunLogCapture log;
    int err = 0;
    EXPECT_EQ(inst.loader.Load2Db(inst.loadFile("F20101015.tmp").c_str(), "load_nodb", err), 3);
    EXPECT_TRUE(log.hasLine(2, "db load_nodb not exist, error"));
    EXPECT_EQ(inst.loader.Load2Db(inst.loadFile("F20101015.tmp").c_str(), "", err), 3);
    EXPECT_TRUE(log.hasLine(2, "Load2Db:dbname empty!"));
}

}  // namespace
