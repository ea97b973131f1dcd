/*
 * Tests CConverterWait, which decides whether file-list rows are still waiting for the converter.
 * For each database named in dbinfo.conf it looks at log_data/<db>/filelist/data.lst2 and reads
 * the saved "pos" from midconvert.conf, or from its backup. It reports pending when a row with a
 * larger row id exists, and exposes that row and its id. The fixture writes a dbinfo file naming
 * two databases, builds list tables with SQLite and position stores with dbcfg, and captures the
 * run log so the tests can check what was reported.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "condenser/converter/converter_wait.h"
#include "condenser/config/dbcfg.h"
#include "support/log_lines.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

class ConverterWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two names give IsConvertPending the databases acct1 and acct2, in that order.
        writeFile(dbinfoPath(), "host=localhost\ndbcount=2\ndbname0=acct1\ndbname1=acct2\n");
    }
    std::string dbinfoPath() const { return scratch / "zoraz/inc/dbinfo.conf"; }
    // The log-data directory as the builder forms it, with Windows separators.
    std::string logData() const { return scratch.path() + "\\log_data\\"; }
    // The tests look for files under these "/" paths while the checker is given logData() with
    // backslashes, so they pass only when both lead to the same directory.
    std::string listDir(const char* db) const { return scratch / "log_data/" + db + "/filelist"; }
    std::string listFile(const char* db) const { return listDir(db) + "/data.lst2"; }
    std::string storePath(const char* db) const { return listDir(db) + "/midconvert.conf"; }

    void makeList(const char* db, int rows)
    {
        ASSERT_TRUE(platform::makeDirectories(listDir(db)));
        // The same six-column table the file list uses; rows get row ids 1 to rows and crc 100+i.
        std::string sql = "CREATE TABLE filelist (path TEXT, tablename TEXT, crc INTEGER, time INTEGER, "
                          "begin INTEGER, end INTEGER);";
        for (int i = 1; i <= rows; ++i)
            sql += "INSERT INTO filelist VALUES ('f" + std::to_string(i) + ".dat', 'A20101015', " +
                   std::to_string(100 + i) + ", 0, 0, 0);";
        exec(listFile(db), sql);
    }
    void addRow(const char* db, const char* path)
    {
        // Distinct values in every column let a test check that fileListEntry holds exactly the
        // row found, for example end 10.
        exec(listFile(db), std::string("INSERT INTO filelist VALUES ('") + path + "', 'T20101015', 7, 8, 9, 10);");
    }
    // The converter's side: write the position store with its backup.
    void writeStore(const char* db, const char* key, const char* value)
    {
        dbcfg store;
        store.setString(key, value);
        ASSERT_TRUE(store.save(storePath(db)));
        // The backup is what DamagedStoreIsReadFromItsBackup falls back on after the main file is
        // overwritten.
        ASSERT_TRUE(store.backup(storePath(db)));
    }
    static void exec(const std::string& path, const std::string& sql)
    {
        sqlite3* db = nullptr;
        // The create flag lets makeList make the list file inside an existing directory.
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }

    ScratchDir scratch;
    RunLogCapture log;
};

TEST_F(ConverterWait, NoListDirectoryIsNeverPending)
{
    // With no filelist directory the check returns not pending, creates nothing and logs nothing.
    CConverterWait check(dbinfoPath(), logData());
    EXPECT_FALSE(check.IsConvertPending());
    EXPECT_FALSE(platform::fileExists(listDir("acct1")));
    EXPECT_EQ(log.text(), "");
}

TEST_F(ConverterWait, MissingListFileIsCreatedEmpty)
{
    ASSERT_TRUE(platform::makeDirectories(listDir("acct1")));
    CConverterWait check(dbinfoPath(), logData());
    // When the directory exists but data.lst2 does not, the check creates it and returns not
    // pending.
    EXPECT_FALSE(check.IsConvertPendingInDb("acct1"));
    ASSERT_TRUE(platform::fileExists(listFile("acct1")));
    // the created file holds the table, empty: a second look still finds nothing
    EXPECT_FALSE(check.IsConvertPendingInDb("acct1"));
}

TEST_F(ConverterWait, PositionAgainstRowIds)
{
    makeList("acct1", 3);
    writeStore("acct1", "pos", "3");
    CConverterWait check(dbinfoPath(), logData());
    // Level 1 turns on trace lines such as "the next pos is"; it is set back to 0 at the end so
    // that later tests, such as TraceLinesOnlyWhenEnabled, run without them.
    setDebugLevel(1);
    // pos 3 with rows 1 to 3 leaves no row id above 3, so the check is not pending and only the
    // "no new log" line appears.
    EXPECT_FALSE(check.IsConvertPendingInDb("acct1"));
    EXPECT_TRUE(log.contains("no new log to convert in db acct1"));
    EXPECT_FALSE(log.contains("the next pos is"));

    addRow("acct1", "f4.dat");
    // The same object rereads the list on each call: row 4 now lies past pos 3, so it is pending
    // with next position 4 and that row's columns.
    EXPECT_TRUE(check.IsConvertPendingInDb("acct1"));
    EXPECT_EQ(check.nextFileListPos(), 4);
    EXPECT_STREQ(check.fileListEntry().path, "f4.dat");
    EXPECT_STREQ(check.fileListEntry().tablename, "T20101015");
    EXPECT_EQ(check.fileListEntry().end, 10u);
    EXPECT_EQ(check.currentDatabase(), "acct1");
    EXPECT_TRUE(log.contains(", at Midtable:"));
    EXPECT_TRUE(log.contains("the next pos is 4"));
    EXPECT_EQ(log.text().find(" d "), std::string::npos);  // a store that was read is not reported
    setDebugLevel(0);
}

TEST_F(ConverterWait, TraceLinesOnlyWhenEnabled)
{
    makeList("acct1", 1);
    writeStore("acct1", "pos", "0");
    CConverterWait check(dbinfoPath(), logData());
    // pos 0 and one row give pending with next position 1, yet at level 0 the trace line is
    // absent.
    EXPECT_TRUE(check.IsConvertPendingInDb("acct1"));
    EXPECT_FALSE(log.contains("the next pos is"));
    EXPECT_EQ(check.nextFileListPos(), 1);
}

TEST_F(ConverterWait, MissingStoreCountsAsPositionZeroEveryTime)
{
    makeList("acct1", 1);
    CConverterWait check(dbinfoPath(), logData());
    const std::string message =
        storePath("acct1") + " is not exist, this is the first time convert in db acct1";
    // With no store the position is 0, so row 1 is pending, and the message is logged at detail
    // level.
    EXPECT_TRUE(check.IsConvertPendingInDb("acct1"));
    EXPECT_TRUE(hasLogLine(log.text(), LOG_DETAIL, message)) << log.text();
    EXPECT_EQ(check.nextFileListPos(), 1);
    EXPECT_TRUE(check.IsConvertPendingInDb("acct1"));
    std::string text = log.text();
    size_t first = text.find(message);
    // The search restarts just past the first hit, so a second find means the message was logged
    // by both calls.
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(message, first + 1), std::string::npos);  // reported in every check
}

TEST_F(ConverterWait, StoreWithoutPosCountsAsZero)
{
    makeList("acct1", 1);
    // A store holding only "other" gives no pos; the checker logs this at detail level and uses 0.
    writeStore("acct1", "other", "9");
    CConverterWait check(dbinfoPath(), logData());
    EXPECT_TRUE(check.IsConvertPendingInDb("acct1"));
    EXPECT_TRUE(hasLogLine(log.text(), LOG_DETAIL,
                           "read pos from " + storePath("acct1") + " error in db acct1, set pos to zero"))
        << log.text();
}

TEST_F(ConverterWait, DamagedStoreIsReadFromItsBackup)
{
    makeList("acct1", 4);
    writeStore("acct1", "pos", "4");
    // 2048 'x' bytes replace the main store while the backup still says pos 4; with 4 rows nothing
    // is pending, and the fallback logs nothing.
    writeFile(storePath("acct1"), std::string(2048, 'x'));
    CConverterWait check(dbinfoPath(), logData());
    EXPECT_FALSE(check.IsConvertPendingInDb("acct1"));
    EXPECT_EQ(log.text(), "");
}

TEST_F(ConverterWait, EveryDatabaseIsLookedAt)
{
    makeList("acct1", 2);
    writeStore("acct1", "pos", "1");
    ASSERT_TRUE(platform::makeDirectories(listDir("acct2")));
    CConverterWait check(dbinfoPath(), logData());
    // acct1 has pos 1 and 2 rows, so it is pending; the check still goes on to acct2, creating its
    // list file, and currentDatabase ends as acct2.
    EXPECT_TRUE(check.IsConvertPending());
    EXPECT_EQ(check.databaseNames(), (std::vector<std::string>{"acct1", "acct2"}));
    EXPECT_TRUE(platform::fileExists(listFile("acct2")));  // looked at after a pending one
    EXPECT_EQ(check.currentDatabase(), "acct2");

    // Moving acct1's pos to 2 leaves no waiting rows in either database, so the same object now
    // reports nothing pending.
    writeStore("acct1", "pos", "2");
    EXPECT_FALSE(check.IsConvertPending());
}

TEST_F(ConverterWait, PendingInLaterDatabaseCounts)
{
    ASSERT_TRUE(platform::makeDirectories(listDir("acct1")));
    makeList("acct2", 1);
    CConverterWait check(dbinfoPath(), logData());
    // acct1's list directory is empty and acct2 has one row with no store, so the pending answer
    // comes from the second database.
    EXPECT_TRUE(check.IsConvertPending());
}

TEST_F(ConverterWait, UnreadableDatabaseListMeansWait)
{
    // Without a database list the check answers pending, so the caller keeps waiting instead of
    // going on.
    CConverterWait check(scratch / "zoraz/inc/absent.conf", logData());
    EXPECT_TRUE(check.IsConvertPending());
    EXPECT_TRUE(hasLogLine(log.text(), LOG_ERROR, "dbinfo.readConfig() error."));
}

TEST_F(ConverterWait, TooLongPathIsNotPending)
{
    // The log_data directory exists, so only the 250-character name makes the list path too long;
    // the check logs an error naming the database and returns not pending.
    std::string db(250, 'n');
    ASSERT_TRUE(platform::makeDirectories(scratch / "log_data"));
    CConverterWait check(dbinfoPath(), logData());
    EXPECT_FALSE(check.IsConvertPendingInDb(db));
    EXPECT_TRUE(hasLogLine(log.text(), LOG_ERROR, "conversion file list path of db " + db + " is too long"));
}

}  // namespace
