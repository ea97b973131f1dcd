// Whether a table's files are all there, on a data directory laid out by hand (no server): the
// plain MyISAM files, the 93 partition files of an action table, a missing .frm mended from its
// backup, and a table with no files at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bulkfeed/mysql/table_file_path.h"
#include "bulkfeed/repair/table_repair.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

// Fixture that lays out table files by hand under a scratch root and runs CTableRepair's file
// checks on them; each test gets its own scratch tree and its own captured run log.
class TableFileCheck : public ::testing::Test {
protected:
    // The gwlog database directory under the server-style path below the scratch root, which the
    // fixture passes as the third LoadPaths field.
    std::string dataDir() const { return scratch / "MYSQL/MySQL Server 5.0/data/gwlog"; }
    // Writes one table file as table name plus extension; the default content is one byte, so the
    // file exists and is not empty.
    void touch(const std::string& table, const std::string& extension, const std::string& bytes = "x")
    {
        writeFile(dataDir() + "/" + table + extension, bytes);
    }
    // Builds a complete action table: the .frm and .par, then an .MYD and an .MYI for every
    // partition part and every subpartition number, each named table + part + number (for example
    // A20101015#P#precord#SP#precordsp0.MYD).
    void actionTable(const std::string& table)
    {
        touch(table, ".frm");
        touch(table, ".par");
        for (const char* part : kActionPartitionParts)
            for (int n = 0; n < kActionSubpartitionCount; ++n)
                for (const char* extension : {".MYD", ".MYI"})
                    touch(table + part + std::to_string(n), extension);
    }

    ScratchDir scratch;
    RunLogCapture log;
    LoadPaths paths{"", "", scratch.path()};
    LoaderMysql mysql;
    // The table string stays empty because the checks take database and table as arguments.
    // NoDataRootFails clears paths.dataRoot after repair is built and expects that to take effect,
    // so repair reads the paths when it is called.
    std::string database = "gwlog", table;
    LoadContext ctx{mysql, paths, database, table};
    CTableRepair repair{ctx};
};

// With only .frm and .MYD, both checks return -553 (need recover). CheckTable writes the short
// line; CheckTableCompletion's line also names the database. Adding the .MYI turns both results to
// 0.
TEST_F(TableFileCheck, PlainTableWithoutItsIndexNeedsRecover)
{
    for (const char* extension : {".frm", ".MYD"})
        touch("F20101015", extension);
    EXPECT_EQ(repair.CheckTable("gwlog", "F20101015"), -553);
    EXPECT_TRUE(log.hasLine(0, "F20101015 myi imcomplete"));
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "F20101015"), -553);
    EXPECT_TRUE(log.hasLine(0, "gwlog F20101015 myi imcomplete, need recover"));
    touch("F20101015", ".MYI");
    EXPECT_EQ(repair.CheckTable("gwlog", "F20101015"), 0);
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "F20101015"), 0);
}

TEST_F(TableFileCheck, ActionTableIsCompleteWithItsNinetyThreePartitionPairs)
{
    actionTable("A20101015");
    EXPECT_EQ(repair.CheckAFileMyd("A20101015", "gwlog"), 0);
    EXPECT_EQ(repair.CheckAFileMyi("A20101015", "gwlog"), 0);
    EXPECT_EQ(repair.CheckTable("gwlog", "A20101015"), 0);
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "A20101015"), 0);
}

// Each partition part and both ends of the subpartition numbers: the walk must reach every file.
TEST_F(TableFileCheck, AnyMissingPartitionFileOfAnActionTableIsReported)
{
    // Each case removes one file; index selects CheckAFileMyi for an .MYI and CheckAFileMyd for an
    // .MYD.
    const struct {
        const char* file;
        bool index;
    } cases[] = {
        {"#P#precord#SP#precordsp0.MYD", false},
        {"#P#prejected#SP#prejectedsp30.MYD", false},
        {"#P#prvirus#SP#prvirussp30.MYI", true},
        {"#P#prejected#SP#prejectedsp17.MYI", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The directory is rebuilt for each case, so exactly one file is missing.
        std::filesystem::remove_all(dataDir());
        actionTable("A20101015");
        const std::string missing = dataDir() + "/A20101015" + c.file;
        std::filesystem::remove(missing);
        // A capture per case, so the lines checked below were written for this case alone.
        RunLogCapture caseLog;
        EXPECT_EQ(c.index ? repair.CheckAFileMyi("A20101015", "gwlog") : repair.CheckAFileMyd("A20101015", "gwlog"),
                  -553);
        EXPECT_TRUE(caseLog.hasLine(3, "missing " + missing + ", need recover"));
        EXPECT_EQ(repair.CheckTableCompletion("gwlog", "A20101015"), -553);
        EXPECT_TRUE(caseLog.hasLine(0, "check a file gwlog A20101015 fail, need recover"));
        EXPECT_EQ(repair.CheckTable("gwlog", "A20101015"), -553);
        // CheckTable's line names the file kind (MYI or MYD), where CheckTableCompletion's line
        // names the database.
        EXPECT_TRUE(caseLog.hasLine(0, std::string("check a file ") + (c.index ? "MYI" : "MYD") +
                                           " A20101015 fail, need recover"));
    }
}

// The periodic CheckTableCompletion only reports the missing .frm and leaves it missing.
// CheckTable copies it back from log_data/gwlog/20101015/frm, with the day taken from the table
// name's digits, and then passes.
TEST_F(TableFileCheck, MissingFrmIsRestoredByTheRepairCheckButOnlyReportedByThePeriodicOne)
{
    for (const char* extension : {".MYD", ".MYI"})
        touch("W20101015", extension);
    writeFile(scratch / "log_data/gwlog/20101015/frm/W20101015.frm", "definition");
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "W20101015"), -553);
    EXPECT_TRUE(log.contains("missing " + dataDir() + "/W20101015.frm, need recover"));
    EXPECT_FALSE(std::filesystem::exists(dataDir() + "/W20101015.frm"));

    EXPECT_EQ(repair.CheckTable("gwlog", "W20101015"), 0);
    EXPECT_EQ(readFile(dataDir() + "/W20101015.frm"), "definition");
}

TEST_F(TableFileCheck, MissingFrmWithoutBackupNeedsRecover)
{
    for (const char* extension : {".MYD", ".MYI"})
        touch("W20101015", extension);
    // Without that backup the restore logs "src ... not exist" and CheckTable returns -553.
    EXPECT_EQ(repair.CheckTable("gwlog", "W20101015"), -553);
    EXPECT_TRUE(log.contains("src " + (scratch / "log_data/gwlog/20101015/frm/W20101015.frm") + " not exist"));
}

// A table dropped meanwhile has no files: that is no damage, and "need recover" would throw away
// and reload a whole day for nothing.
TEST_F(TableFileCheck, TableWithNoFilesAtAllIsAbsentNotDamaged)
{
    // No file at all is reported as absent and checks as 0, for both a plain table and an action
    // table.
    EXPECT_FALSE(repair.HasTableFiles("gwlog", "F20101015"));
    EXPECT_EQ(repair.CheckTable("gwlog", "F20101015"), 0);
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "F20101015"), 0);
    EXPECT_FALSE(repair.HasTableFiles("gwlog", "A20101015"));
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "A20101015"), 0);
    EXPECT_TRUE(log.hasLine(3, "table gwlog.F20101015 has no files, it is absent"));

    // One file left over is enough to count as the table's.
    touch("A20101015#P#prvirus#SP#prvirussp30", ".MYI");
    // A single leftover partition index is enough to count as present, and the rest of the table
    // then checks as incomplete (-553).
    EXPECT_TRUE(repair.HasTableFiles("gwlog", "A20101015"));
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "A20101015"), -553);
}

// The server writes "-" in a database name as "@002d" on disk.
TEST_F(TableFileCheck, DatabaseNamesAreWrittenAsTheServerWritesThem)
{
    writeFile(scratch / "MYSQL/MySQL Server 5.0/data/gw@002dlog/F20101015.MYD", "x");
    writeFile(scratch / "MYSQL/MySQL Server 5.0/data/gw@002dlog/F20101015.MYI", "x");
    writeFile(scratch / "MYSQL/MySQL Server 5.0/data/gw@002dlog/F20101015.frm", "x");
    // The name "gw-log" is looked up in the directory gw@002dlog.
    EXPECT_TRUE(repair.HasTableFiles("gw-log", "F20101015"));
    EXPECT_EQ(repair.CheckTableCompletion("gw-log", "F20101015"), 0);
}

TEST_F(TableFileCheck, NoDataRootFails)
{
    // With an empty data root, both checks fail with 3 before looking at any file.
    paths.dataRoot.clear();
    EXPECT_EQ(repair.CheckTable("gwlog", "F20101015"), 3);
    EXPECT_EQ(repair.CheckTableCompletion("gwlog", "F20101015"), 3);
    EXPECT_TRUE(log.hasLine(2, "GetSqlPath fail"));
}

}  // namespace
