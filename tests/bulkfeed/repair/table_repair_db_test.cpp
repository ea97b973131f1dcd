// Damaged tables on the test server: the partition files of an action table, a cut index file, a
// lost data file, a lost .frm file with and without its backup, a killed connection, a load file
// the server cannot read, and the answers of REPAIR TABLE.
#include <gtest/gtest.h>

#include <mysql.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bulkfeed/mysql/table_file_path.h"
#include "common/logstore/record_layout.h"
#include "support/bulkfeed/load_file_writer.h"
#include "support/bulkfeed/loader_db_installation.h"
#include "support/bulkfeed/sample_records.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"

namespace {

using namespace layout;
namespace fs = std::filesystem;

// Traffic records numbered first .. last, written to F20101015.tmp; returns the file's rows.
std::string writeTraffic(LoaderDbInstallation& inst, uint32_t first, uint32_t last)
{
    EntryBlock block;
    for (uint32_t n = first; n <= last; ++n)
        block.add(kTraffic, samplePayload(kTraffic, n, {{traffic::kTimeOfDay, specialText("t")}}));
    return writeLoadFiles(inst.root, inst.base(), block).at('F');
}

int countLines(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class TableRepairDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inst.ok());
        env.setNow(1287135005);  // pauses take no time
    }
    int load() { return inst.loader.LoadWithRepair(inst.loadFile("F20101015.tmp").c_str()); }
    // The first rows, loaded into a table the loader created (its .frm backed up).
    void loadFirstRows()
    {
        writeTraffic(inst, 1, 3);
        ASSERT_EQ(load(), 0);
        ASSERT_EQ(inst.countRows("F20101015"), 3u);
    }

    LoaderDbInstallation inst{"repair_db"};
    FakeEnv env;
    RunLogCapture log;
};

// The action table's files are its 93 partition pairs; every result goes to its own partition.
TEST_F(TableRepairDb, ActionTableFilesAreTheNinetyThreePartitionPairs)
{
    EntryBlock block;
    uint32_t n = 1;
    for (uint32_t result : {3u, 2u, 4u, 3u, 4u})
        block.add(kActionM, withWord(samplePayload(kActionM, n++), action::kNetAction, result));
    writeLoadFiles(inst.root, inst.base(), block);
    ASSERT_EQ(inst.loader.LoadWithRepair(inst.loadFile("A20101015.tmp").c_str()), 0);
    EXPECT_EQ(inst.scalar("SELECT COUNT(*) FROM A20101015 PARTITION (precord)"), "2");
    EXPECT_EQ(inst.scalar("SELECT COUNT(*) FROM A20101015 PARTITION (prejected)"), "1");
    EXPECT_EQ(inst.scalar("SELECT COUNT(*) FROM A20101015 PARTITION (prvirus)"), "2");

    int files = 0;
    for (const char* part : kActionPartitionParts)
        for (int i = 0; i < kActionSubpartitionCount; ++i)
            for (const char* extension : {".MYD", ".MYI"})
                files += fs::exists(inst.tableFile("A20101015" + std::string(part) + std::to_string(i), extension));
    EXPECT_EQ(files, 186);
    EXPECT_FALSE(fs::exists(inst.tableFile("A20101015", ".MYD")));
    CTableRepair& repair = inst.loader.Repair();
    EXPECT_EQ(repair.CheckTableCompletion("repair_db", "A20101015"), 0);
    EXPECT_EQ(repair.CheckTable("repair_db", "A20101015"), 0);

    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    const std::string missing = inst.tableFile("A20101015#P#prejected#SP#prejectedsp30", ".MYD");
    ASSERT_TRUE(fs::remove(missing));
    EXPECT_EQ(repair.CheckTableCompletion("repair_db", "A20101015"), -553);
    EXPECT_TRUE(log.hasLine(3, "missing " + missing + ", need recover"));
    EXPECT_TRUE(log.hasLine(0, "check a file repair_db A20101015 fail, need recover"));
}

TEST_F(TableRepairDb, CutIndexIsRepairedAndTheFileReloaded)
{
    loadFirstRows();
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    fs::resize_file(inst.tableFile("F20101015", ".MYI"), 100);
    writeTraffic(inst, 4, 6);
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(log.hasLine(0, "Start repair table:F20101015"));
    EXPECT_TRUE(log.hasLine(0, "Repair the table: F20101015 SUCCESS"));
    EXPECT_EQ(inst.countRows("F20101015"), 6u);
    EXPECT_EQ(inst.scalar("SELECT GROUP_CONCAT(record_no ORDER BY record_no) FROM F20101015"), "1,2,3,4,5,6");
}

TEST_F(TableRepairDb, LostDataFileNeedsRecover)
{
    loadFirstRows();
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::remove(inst.tableFile("F20101015", ".MYD")));
    writeTraffic(inst, 4, 6);
    EXPECT_EQ(load(), -553);
    EXPECT_TRUE(log.hasLine(0, "F20101015 myd imcomplete"));
    EXPECT_TRUE(log.hasLine(2, "CheckTable fail, need recover F20101015"));
    EXPECT_EQ(inst.tableName, "F20101015");
}

// Without its .frm the server no longer sees the table, and a CREATE would empty its data files.
TEST_F(TableRepairDb, LostFrmComesBackFromItsBackupAndTheRowsStay)
{
    loadFirstRows();
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::remove(inst.tableFile("F20101015", ".frm")));
    const std::string rows = writeTraffic(inst, 4, 6);
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(log.hasLine(0, "table F20101015 has lost its .frm file, restore it"));
    EXPECT_FALSE(log.contains("ready to create table F20101015"));
    EXPECT_EQ(inst.scalar("SELECT GROUP_CONCAT(record_no ORDER BY record_no) FROM F20101015"), "1,2,3,4,5,6");
    const auto loaded = inst.rows("SELECT * FROM F20101015 WHERE record_no > 3 ORDER BY id");
    const auto lines = rowLines(rows);
    ASSERT_EQ(loaded.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> fields = loadedFields(lines[i]);
        fields.erase(fields.begin());
        EXPECT_EQ(std::vector<std::string>(loaded[i].begin() + 1, loaded[i].end()), fields);
    }
}

TEST_F(TableRepairDb, LostFrmWithoutBackupNeedsRecoverAndLeavesTheDataAlone)
{
    loadFirstRows();
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::remove(inst.tableFile("F20101015", ".frm")));
    ASSERT_TRUE(fs::remove(inst.backupFile("F20101015")));
    const uintmax_t dataSize = fs::file_size(inst.tableFile("F20101015", ".MYD"));
    writeTraffic(inst, 4, 6);
    EXPECT_EQ(load(), -553);
    EXPECT_TRUE(log.hasLine(0, "table F20101015 cannot be read without its .frm file, need recover"));
    EXPECT_EQ(fs::file_size(inst.tableFile("F20101015", ".MYD")), dataSize);
    EXPECT_EQ(inst.tableName, "F20101015");

    // The recovery's drop takes the files the server can no longer read, and the next load
    // starts the table afresh.
    ASSERT_EQ(inst.exec("DROP TABLE IF EXISTS F20101015"), 0u);
    EXPECT_FALSE(fs::exists(inst.tableFile("F20101015", ".MYD")));
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(inst.countRows("F20101015"), 3u);
}

// The backup left from an earlier table of that name was replaced when the loader created this
// one: the restore brings back this table's columns.
TEST_F(TableRepairDb, LostFrmWithAStaleBackupComesBackAsTheLoaderMadeIt)
{
    std::string create;
    ASSERT_EQ(inst.loader.GetCreateDbSql("C20101015", create), 0);
    ASSERT_EQ(inst.exec(create), 0u);
    writeFile(inst.backupFile("F20101015"), readFile(inst.tableFile("C20101015", ".frm")));
    loadFirstRows();
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::remove(inst.tableFile("F20101015", ".frm")));
    writeTraffic(inst, 4, 6);
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(inst.scalar("SELECT GROUP_CONCAT(up_stream_flux ORDER BY record_no) FROM F20101015"),
              "4294967336,4294967336,4294967336,4294967336,4294967336,4294967336");
}

TEST_F(TableRepairDb, KilledConnectionReconnectsWithoutRepair)
{
    loadFirstRows();
    ASSERT_NE(inst.mysql.connection, nullptr);
    const unsigned long id = mysql_thread_id(inst.mysql.connection->Handle());
    ASSERT_EQ(inst.exec("KILL " + std::to_string(id)), 0u);
    writeTraffic(inst, 4, 6);
    EXPECT_EQ(load(), 0);
    EXPECT_FALSE(log.contains("Start repair table"));
    const bool classified = log.hasLine(3, "SolveDbErrs 1927") || log.hasLine(3, "SolveDbErrs 2006") ||
                            log.hasLine(3, "SolveDbErrs 2013");
    EXPECT_TRUE(classified) << log.text();
    EXPECT_EQ(inst.countRows("F20101015"), 6u);
}

// A load the server cannot read is no damage: a few repair rounds, then the load fails, and the
// table keeps its rows.
TEST_F(TableRepairDb, UnreadableLoadFileEndsInFailureAfterBoundedRepairs)
{
    loadFirstRows();
    const struct {
        const char* name;
        bool directory;
    } cases[] = {{"a directory", true}, {"a missing file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture caseLog;
        const std::string path = inst.loadFile("F20101015.tmp.load");
        fs::remove_all(path);
        if (c.directory)
            fs::create_directory(path);
        EXPECT_EQ(inst.loader.LoadWithRepair(path.c_str()), 3);
        EXPECT_EQ(countLines(caseLog.text(), "Start repair table:F20101015"), CTableLoader::kMaxRepairRounds);
        EXPECT_TRUE(caseLog.contains("after 3 repairs, give up"));
        EXPECT_EQ(inst.countRows("F20101015"), 3u);
    }
}

// REPAIR TABLE answers with rows (Table, Op, Msg_type, Msg_text); its verdict is the "status"
// row, which comes after any "info", "warning" and "error" rows.
TEST_F(TableRepairDb, RepairAnswerIsReadFromTheStatusRow)
{
    int err = 0;
    ASSERT_EQ(OpenMysql(inst.mysql, inst.paths.programDirectory, "repair_db", err), 1);
    auto row = [](const char* type, const char* text) {
        return std::string("SELECT 'repair_db.F20101015', 'repair', '") + type + "', '" + text + "'";
    };
    const struct {
        const char* name;
        std::string query;
        int first, second;
    } cases[] = {
        {"status OK", row("status", "OK"), 0, 0},
        {"rebuilt rows, then OK", row("warning", "Number of rows changed from 0 to 2") + " UNION ALL " + row("status", "OK"), 0, 0},
        {"rows rebuilt as the status", row("status", "Number of rows changed from 0 to 17"), 0, 0},
        {"a warning that looks fine, then failure",
         row("info", "Number of rows changed from 0 to 3") + " UNION ALL " + row("status", "Operation failed"), 2, 1},
        {"errors without a status row",
         row("Error", "Index for table is corrupt; try to repair it") + " UNION ALL " + row("error", "Corrupt"), 2, 1},
        {"short rows-changed text", row("status", "Number of rows changed from 0 to"), 2, 1},
        {"no rows", row("status", "OK") + " FROM DUAL WHERE 0", -3, -3},
        {"three columns", "SELECT 'a', 'repair', 'status'", -3, -3},
    };
    CTableRepair& repair = inst.loader.Repair();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool second : {false, true}) {
            MYSQL_RES* result = nullptr;
            ASSERT_EQ(inst.mysql.connection->Query(c.query.c_str(), c.query.size(), &result), 0) << c.query;
            EXPECT_EQ(repair.CheckRepairResult(result, second), second ? c.second : c.first);
            mysql_free_result(result);
        }
    }
    EXPECT_EQ(repair.CheckRepairResult(nullptr, false), -3);
}

}  // namespace
