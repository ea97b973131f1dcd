/*
 * Tests sqlite3_open_v2_ansi, which takes the path, then the flags, then the handle. With the
 * create flag it makes the file. Opened read-only, it neither creates the file nor allows writes.
 * An empty path is refused with SQLITE_CANTOPEN instead of opening a temporary database.
 */
#include <gtest/gtest.h>

#include "common/platform/file.h"
#include "condenser/config/sqlite_ansi.h"
#include "support/scratch_dir.h"

namespace {

TEST(SqliteAnsi, ReadWriteCreateMakesTheFile)
{
    ScratchDir scratch;
    std::string path = scratch / "store.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2_ansi(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(platform::fileExists(path));

    ASSERT_EQ(sqlite3_open_v2_ansi(path.c_str(), SQLITE_OPEN_READONLY, &db), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(SqliteAnsi, ReadOnlyOpenOfMissingFileFails)
{
    ScratchDir scratch;
    sqlite3* db = nullptr;
    EXPECT_NE(sqlite3_open_v2_ansi((scratch / "absent.db").c_str(), SQLITE_OPEN_READONLY, &db), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(platform::fileExists(scratch / "absent.db"));
}

TEST(SqliteAnsi, EmptyPathIsRefusedNotATemporaryDatabase)
{
    // The handle starts as a nonzero dummy, so the check below proves the wrapper writes null when
    // it refuses.
    sqlite3* db = reinterpret_cast<sqlite3*>(1);
    EXPECT_EQ(sqlite3_open_v2_ansi("", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db), SQLITE_CANTOPEN);
    EXPECT_EQ(db, nullptr);
}

}  // namespace
