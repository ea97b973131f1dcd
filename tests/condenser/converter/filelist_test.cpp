/*
 * Tests the C-style file-list calls. filelist_open chooses a list file in a directory by its mode
 * letters and opens or creates it as an SQLite database with a six-column filelist table.
 * filelist_tell reads the first row whose row id is above list->pos into a filelist_entry and
 * moves pos to that id. A failure prints a message and ends the process with status 1; with
 * FakeEnv installed the exit is only recorded, and the call returns null or -1. execSql and
 * columnsOf reach the same file through plain SQLite, to set up rows and to inspect the schema.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "condenser/converter/filelist.h"
#include "support/fake_env.h"
#include "support/scratch_dir.h"

namespace {

void execSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    char* error = nullptr;
    // The error text SQLite allocates is shown on failure and freed afterwards; sqlite3_free
    // accepts null.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string columnsOf(const std::string& path, const char* table)
{
    sqlite3* db = nullptr;
    std::string names;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string sql = std::string("SELECT name, type FROM pragma_table_info('") + table + "')";
    sqlite3_exec(
        db, sql.c_str(),
        [](void* context, int, char** values, char**) {
            *static_cast<std::string*>(context) += std::string(values[0]) + " " + values[1] + ",";
            return 0;
        },
        &names, nullptr);
    sqlite3_close(db);
    return names;
}

class FileList : public ::testing::Test {
protected:
    std::string directory() const { return scratch / "filelist"; }
    std::string listFile() const { return scratch / "filelist/data.lst2"; }
    // Each test starts with an existing, empty filelist directory, for filelist_open to create the
    // list in.
    void SetUp() override { ASSERT_TRUE(platform::makeDirectories(directory())); }
    ScratchDir scratch;
};

TEST_F(FileList, OpenCreatesListWithItsTable)
{
    // "d" chooses data.lst2 and the data flag, "r" the read flag; the new list has the table but
    // no rows, so tell returns -1.
    filelist_t* list = filelist_open(directory().c_str(), "dr");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->flags, FILELIST_DATA | FILELIST_READ);
    filelist_entry entry;
    EXPECT_EQ(filelist_tell(list, &entry), -1);
    filelist_close(list);
    EXPECT_EQ(columnsOf(listFile(), "filelist"),
              "path TEXT,tablename TEXT,crc INTEGER,time INTEGER,begin INTEGER,end INTEGER,");
}

TEST_F(FileList, ModeLettersChooseFlagsAndFile)
{
    // "a" chooses attach.lst2 instead, and data.lst2 is not created.
    filelist_t* list = filelist_open(directory().c_str(), "ar");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->flags, FILELIST_APPEND | FILELIST_READ);
    filelist_close(list);
    EXPECT_TRUE(platform::fileExists(scratch / "filelist/attach.lst2"));
    EXPECT_FALSE(platform::fileExists(listFile()));
}

TEST_F(FileList, TellFindsFirstRowAfterPosition)
{
    // The row ids are set explicitly, leaving a gap from 3 to 6 and a row 7 whose other columns
    // are NULL; crc 4294967295, the largest 32-bit unsigned value, checks that it is read without
    // loss.
    execSql(listFile(),
            "CREATE TABLE filelist (path TEXT, tablename TEXT, crc INTEGER, time INTEGER, begin INTEGER, end INTEGER);"
            "INSERT INTO filelist(ROWID, path, tablename, crc, time, begin, end) VALUES"
            " (1, 'a/1.dat', 'A20101015', 11, 1287100800, 0, 10),"
            " (2, 'a/2.dat', 'A20101015', 4294967295, 1287100900, 10, 20),"
            " (7, 'a/3.dat', NULL, NULL, NULL, NULL, NULL);");
    filelist_t* list = filelist_open(directory().c_str(), "dr");
    ASSERT_NE(list, nullptr);
    filelist_entry entry;

    // tell takes the first row with an id greater than pos, so pos 0 gives row 1 and sets pos to
    // 1.
    list->pos = 0;
    ASSERT_EQ(filelist_tell(list, &entry), 0);
    EXPECT_EQ(list->pos, 1);
    EXPECT_STREQ(entry.path, "a/1.dat");
    EXPECT_STREQ(entry.tablename, "A20101015");
    EXPECT_EQ(entry.crc, 11u);
    EXPECT_EQ(entry.time, 1287100800u);
    EXPECT_EQ(entry.begin, 0u);
    EXPECT_EQ(entry.end, 10u);

    ASSERT_EQ(filelist_tell(list, &entry), 0);  // moves on from the row just read
    EXPECT_EQ(list->pos, 2);
    EXPECT_EQ(entry.crc, 4294967295u);

    list->pos = 2;  // rows 3 to 6 are gone: the next is 7
    ASSERT_EQ(filelist_tell(list, &entry), 0);
    EXPECT_EQ(list->pos, 7);
    // NULL text reads as an empty string and NULL integers read as 0.
    EXPECT_STREQ(entry.tablename, "");
    EXPECT_EQ(entry.crc, 0u);

    // With no row after 7, tell returns -1 and leaves pos at 7; a pos beyond every row also gives
    // -1.
    EXPECT_EQ(filelist_tell(list, &entry), -1);
    EXPECT_EQ(list->pos, 7);
    list->pos = 100;
    EXPECT_EQ(filelist_tell(list, &entry), -1);
    filelist_close(list);
}

// An outside converter whose table has other columns than the six still lists pending rows:
// the six are read by position, further ones are passed over, missing ones read as empty.
TEST_F(FileList, TellReadsTheNamedColumnsOfATableWithMoreOrFewer)
{
    struct Case {
        const char* name;
        const char* table;
        const char* row;
        const char* tablename;
        uint32_t end;
    } cases[] = {
        {"two more columns",
         "CREATE TABLE filelist (path TEXT, tablename TEXT, crc INTEGER, time INTEGER, begin INTEGER, end INTEGER,"
         " size INTEGER, note TEXT)",
         "('a/1.dat', 'A20101015', 11, 1287100800, 3, 10, 999, 'x')", "A20101015", 10},
        {"only path and table name", "CREATE TABLE filelist (path TEXT, tablename TEXT)", "('a/1.dat', 'A20101015')",
         "A20101015", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        execSql(dir / "data.lst2",
                std::string(c.table) + "; INSERT INTO filelist VALUES " + c.row + "; UPDATE filelist SET ROWID = 5;");
        filelist_t* list = filelist_open(dir.path().c_str(), "dr");
        ASSERT_NE(list, nullptr);
        filelist_entry entry;
        list->pos = 4;
        ASSERT_EQ(filelist_tell(list, &entry), 0);
        EXPECT_EQ(list->pos, 5);
        EXPECT_STREQ(entry.path, "a/1.dat");
        EXPECT_STREQ(entry.tablename, c.tablename);
        EXPECT_EQ(entry.end, c.end);
        EXPECT_EQ(filelist_tell(list, &entry), -1);
        filelist_close(list);
    }
}

TEST_F(FileList, TellCutsLongTextsAndStopsAtNullPath)
{
    // The 300-character path and 100-character table name are longer than the entry keeps, which
    // is the first 255 and 63 characters.
    std::string longPath(300, 'p'), longTable(100, 't');
    execSql(listFile(),
            "CREATE TABLE filelist (path TEXT, tablename TEXT, crc INTEGER, time INTEGER, begin INTEGER, end INTEGER);"
            "INSERT INTO filelist VALUES ('" + longPath + "', '" + longTable + "', 1, 2, 3, 4);"
            "INSERT INTO filelist VALUES (NULL, 'x', 1, 2, 3, 4);"
            "INSERT INTO filelist VALUES ('after', 'x', 1, 2, 3, 4);");
    filelist_t* list = filelist_open(directory().c_str(), "dr");
    ASSERT_NE(list, nullptr);
    filelist_entry entry;
    ASSERT_EQ(filelist_tell(list, &entry), 0);
    EXPECT_EQ(std::string(entry.path), longPath.substr(0, 255));
    EXPECT_EQ(std::string(entry.tablename), longTable.substr(0, 63));
    EXPECT_EQ(filelist_tell(list, &entry), -1);  // row 2 has no path
    // Reading stops at the NULL path without moving pos, so the row after it is never reached
    // either.
    EXPECT_EQ(list->pos, 1);
    filelist_close(list);
}

TEST_F(FileList, UnopenableListEndsProcessWithStatusOne)
{
    // A directory where the list file belongs makes the open fail with 14, SQLITE_CANTOPEN; the
    // message goes to stderr and the process exits with status 1.
    ASSERT_TRUE(platform::makeDirectories(listFile()));  // a directory where the file belongs
    EXPECT_EXIT(filelist_open(directory().c_str(), "dr"), ::testing::ExitedWithCode(1),
                "^sqlite3_open_v2_ansi\\(\\) fails,ret=14\n$");
}

TEST_F(FileList, TooLongPathEndsProcessWithStatusOne)
{
    // A 250-character directory name makes the path too long, and the failure shows up as the same
    // open code, 14.
    std::string deep = directory() + "/" + std::string(250, 'd');
    EXPECT_EXIT(filelist_open(deep.c_str(), "dr"), ::testing::ExitedWithCode(1),
                "^sqlite3_open_v2_ansi\\(\\) fails,ret=14\n$");
}

TEST_F(FileList, ListThatIsNoDatabaseEndsProcessWithStatusOne)
{
    // 4096 'x' bytes open as a file but are no database, so the first statement filelist_open
    // executes fails with 26, SQLITE_NOTADB.
    writeFile(listFile(), std::string(4096, 'x'));
    EXPECT_EXIT(filelist_open(directory().c_str(), "dr"), ::testing::ExitedWithCode(1),
                "^sqlite3_exec\\(\\) fails,ret=26\n$");
}

TEST_F(FileList, FailedQueryEndsProcessWithStatusOne)
{
    filelist_t* list = filelist_open(directory().c_str(), "dr");
    ASSERT_NE(list, nullptr);
    // Dropping the table through another connection after the open makes tell's query fail, which
    // prints "filelist_tell() fails" and exits with status 1.
    execSql(listFile(), "DROP TABLE filelist;");  // the table vanishes under the open list
    filelist_entry entry;
    EXPECT_EXIT(filelist_tell(list, &entry), ::testing::ExitedWithCode(1), "^filelist_tell\\(\\) fails\n$");
    filelist_close(list);
}

TEST_F(FileList, FailuresGoThroughExitHook)
{
    // With FakeEnv each failure adds its status to exits instead of ending the process: open
    // returns null and tell returns -1.
    FakeEnv exits;
    ASSERT_TRUE(platform::makeDirectories(listFile()));
    EXPECT_EQ(filelist_open(directory().c_str(), "dr"), nullptr);
    EXPECT_EQ(exits.exits, std::vector<int>{1});

    // A second directory is used because listFile() in the first is now a directory.
    std::string other = scratch / "other";
    ASSERT_TRUE(platform::makeDirectories(other));
    filelist_t* list = filelist_open(other.c_str(), "dr");
    ASSERT_NE(list, nullptr);
    execSql(other + "/data.lst2", "DROP TABLE filelist;");
    filelist_entry entry;
    EXPECT_EQ(filelist_tell(list, &entry), -1);
    EXPECT_EQ(exits.exits, (std::vector<int>{1, 1}));
    filelist_close(list);
}

}  // namespace
