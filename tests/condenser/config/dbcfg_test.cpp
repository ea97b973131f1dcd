/*
 * Tests dbcfg, a string key-value store kept in a SQLite records table beside a checksum row. The
 * tests cover the checksum, typed access, load and save, and the fallback on open to a .bak
 * backup. They also cover backup and restore copies and cross-process locking through a .lck file.
 * The raw-SQL helpers write and read store files without dbcfg. The Store fixture gives each test
 * its own scratch directory.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/platform/file.h"
#include "condenser/config/dbcfg.h"
#include "condenser/config/filelock.h"
#include "support/scratch_dir.h"

namespace {

// Writes a store the way the converter lays it out, with raw SQL, so that reading is tested
// against the format and not against our own writer.
void writeRawStore(const std::string& path, const std::string& rows)
{
    // The old file is removed so that CREATE TABLE starts from an empty database; on a leftover
    // store it would fail because records already exists.
    platform::removeFile(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    // The caller's rows run in the same exec after CREATE, so a case may also drop or recreate the
    // table.
    std::string sql = "CREATE TABLE records ( `key` TEXT NOT NULL ,`value` TEXT NULL , PRIMARY KEY (`key`) );" + rows;
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // sqlite3_exec allocates the error text; it is streamed into the failure message first and
    // then released.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Flattens the result into one string with columns joined by | and each row ended by ;, for
// example "pos|5;", with NULL spelled out. Whole results can then be compared at once.
std::string queryAll(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_exec(
        db, sql,
        [](void* context, int columns, char** values, char**) {
            auto* text = static_cast<std::string*>(context);
            for (int i = 0; i < columns; ++i)
                *text += std::string(values[i] ? values[i] : "NULL") + (i + 1 < columns ? "|" : ";");
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

// Builds a fresh store through setString so the checksum comes from the store's own map.
uint32_t checksumOf(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    dbcfg store;
    for (auto& e : entries)
        store.setString(e.first, e.second);
    return store.checksum();
}

TEST(CfgChecksum, FoldsBytesWithRunningIndex)
{
    // An empty store yields the starting value, with nothing folded in.
    EXPECT_EQ(checksumOf({}), 0x95279527u);
    // p o s 5 ^ 27 95 27 95
    EXPECT_EQ(checksumOf({{"pos", "5"}}), 0xA054FA57u);
    // a b | c d: the index runs on from one entry to the next
    EXPECT_EQ(checksumOf({{"ab", ""}, {"c", "d"}}), 0xF144F746u);
    // the fifth byte 'e' wraps to position 0: 0x27 ^ 'a' ^ 'e'
    EXPECT_EQ(checksumOf({{"abcde", ""}}), 0xF144F723u);
    // order is by key, not by insertion
    EXPECT_EQ(checksumOf({{"c", "d"}, {"ab", ""}}), 0xF144F746u);
}

TEST(CfgAccess, KeysAndNumbers)
{
    dbcfg store;
    std::string text;
    int number = 42;
    // An empty key is refused both for writing and for reading.
    EXPECT_FALSE(store.setString("", "x"));
    EXPECT_FALSE(store.getString("", text));
    EXPECT_FALSE(store.getString("pos", text));
    EXPECT_FALSE(store.getInt("pos", number));
    // A failed getInt leaves its output untouched.
    EXPECT_EQ(number, 42);
    struct {
        const char* value;
        int number;
    } cases[] = {{"17", 17}, {"-3", -3}, {"+8", 8}, {"12abc", 12}, {"abc", 0}, {"", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(store.setString("pos", c.value));
        ASSERT_TRUE(store.getInt("pos", number));
        EXPECT_EQ(number, c.number) << c.value;
    }
    // The last case stored an empty value, which reads back as present, unlike a missing key.
    EXPECT_TRUE(store.getString("pos", text));
    EXPECT_EQ(text, "");
}

class Store : public ::testing::Test {
protected:
    std::string path() const { return scratch / "midconvert.conf"; }
    ScratchDir scratch;
};

TEST_F(Store, LoadsOnlyChecksumRowAsEmptyMap)
{
    // A store holding only the checksum row loads successfully as an empty map.
    writeRawStore(path(), "INSERT INTO records VALUES('$$checksum$$', 2502399271);");
    dbcfg store;
    EXPECT_TRUE(store.load(path()));
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(Store, LoadsEntriesWithMatchingChecksum)
{
    writeRawStore(path(), "INSERT INTO records VALUES('pos', '5');"
                          "INSERT INTO records VALUES('$$checksum$$', 2689923671);");
    dbcfg store;
    ASSERT_TRUE(store.open(path()));
    int pos = 0;
    ASSERT_TRUE(store.getInt("pos", pos));
    EXPECT_EQ(pos, 5);
    // open creates a lock file next to the store and does not delete it afterwards.
    EXPECT_TRUE(platform::fileExists(path() + ".lck"));  // left in place
}

TEST_F(Store, LoadRejectsBadContent)
{
    struct {
        const char* rows;
        const char* error;
    } cases[] = {
        {"INSERT INTO records VALUES('pos', '5');", "checksum mismatch"},  // no checksum row
        {"INSERT INTO records VALUES('pos', '5');INSERT INTO records VALUES('$$checksum$$', 2689923672);",
         "checksum mismatch"},
        {"INSERT INTO records VALUES('pos', NULL);INSERT INTO records VALUES('$$checksum$$', 2502399271);",
         "Read records table failed!"},
        {"DROP TABLE records;", "Read records table failed!"},
        {"DROP TABLE records; CREATE TABLE records (key TEXT, value TEXT, extra TEXT);"
         "INSERT INTO records VALUES('$$checksum$$', '2502399271', 'x');",
         "Read records table failed!"},
    };
    for (const auto& c : cases) {
        writeRawStore(path(), c.rows);
        dbcfg store;
        EXPECT_FALSE(store.load(path())) << c.rows;
        EXPECT_EQ(store.lastError(), c.error) << c.rows;
    }
    dbcfg store;
    // Loading an absent file fails and does not create it.
    EXPECT_FALSE(store.load(scratch / "absent.conf"));
    EXPECT_FALSE(platform::fileExists(scratch / "absent.conf"));
}

TEST_F(Store, SaveWritesRowsAndChecksum)
{
    dbcfg writer;
    writer.setString("pos", "5");
    writer.setString("it's", "quote'd");
    ASSERT_TRUE(writer.save(path()));
    // Quotes in keys and values survive the save. The checksum row holds the checksum as decimal
    // text and sorts first by its key.
    EXPECT_EQ(queryAll(path(), "SELECT key, value FROM records ORDER BY key"),
              "$$checksum$$|" + std::to_string(writer.checksum()) + ";it's|quote'd;pos|5;");

    dbcfg reader;
    ASSERT_TRUE(reader.open(path()));
    EXPECT_EQ(reader.entries(), writer.entries());
}

TEST_F(Store, SaveReplacesOldFile)
{
    dbcfg store;
    store.setString("old", "1");
    // A second save over the same path replaces the contents, so "old" must not survive.
    ASSERT_TRUE(store.save(path()));
    store.clear();
    store.setString("new", "2");
    ASSERT_TRUE(store.save(path()));
    dbcfg reader;
    ASSERT_TRUE(reader.open(path()));
    EXPECT_EQ(reader.entries(), store.entries());
}

TEST_F(Store, StoreWithoutChecksumFallsBackToBackup)
{
    dbcfg writer;
    writer.setString("pos", "7");
    ASSERT_TRUE(writer.save(path()));
    ASSERT_TRUE(writer.backup(path()));
    // Overwrites the store with a row lacking a checksum, while the backup at path + ".bak" still
    // holds the good content.
    writeRawStore(path(), "INSERT INTO records VALUES('pos', '9');");

    dbcfg store;
    store.setString("junk", "x");
    ASSERT_TRUE(store.open(path()));
    int pos = 0;
    ASSERT_TRUE(store.getInt("pos", pos));
    EXPECT_EQ(pos, 7);
    // The backup's entries replace the in-memory map: "junk" set before open is gone.
    EXPECT_EQ(store.entries().size(), 1u);
    // the store itself now holds the backup's content
    dbcfg again;
    // Plain load succeeds here, so open also copied the backup back over the damaged store file.
    EXPECT_TRUE(again.load(path()));
    EXPECT_EQ(again.entries(), store.entries());
}

TEST_F(Store, DamagedStoreWithoutBackupFailsEmpty)
{
    // 3000 bytes of filler that SQLite cannot open as a database.
    std::string garbage(3000, '\x5a');
    writeFile(path(), garbage);
    dbcfg store;
    store.setString("pos", "3");
    EXPECT_FALSE(store.open(path()));
    // A failed open also clears the entries set before it.
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(store.lastError(), "open source db failed!");
    // without a backup to take its place, the damaged store is left as it was
    EXPECT_EQ(readFile(path()), garbage);
}

TEST_F(Store, UnusableBackupFailsEmpty)
{
    writeRawStore(path(), "INSERT INTO records VALUES('pos', '9');");
    // The backup also lacks a checksum, so there is nothing valid to fall back to.
    writeRawStore(path() + ".bak", "INSERT INTO records VALUES('pos', '8');");  // no checksum either
    dbcfg store;
    EXPECT_FALSE(store.open(path()));
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(Store, BackupAndRestoreCopyWholeStore)
{
    dbcfg writer;
    std::string rows = "BEGIN;";
    // 300 values of 1000 bytes, inserted in one transaction, so the store spans many pages.
    for (int i = 0; i < 300; ++i) {  // some hundred pages: the copy takes many steps
        std::string key = "key" + std::to_string(i), value(1000, char('a' + i % 26));
        writer.setString(key, value);
        rows += "INSERT INTO records VALUES('" + key + "', '" + value + "');";
    }
    // The writer's checksum is added as the checksum row so the raw store passes load.
    rows += "INSERT INTO records VALUES('$$checksum$$', " + std::to_string(writer.checksum()) + ");COMMIT;";
    writeRawStore(path(), rows);
    ASSERT_TRUE(writer.backup(path()));
    // With the store deleted, only restore from the backup can bring the rows back.
    platform::removeFile(path());
    ASSERT_TRUE(writer.restore(path()));
    dbcfg reader;
    ASSERT_TRUE(reader.load(path()));
    EXPECT_EQ(reader.entries().size(), 300u);
    EXPECT_EQ(reader.entries(), writer.entries());
}

TEST_F(Store, CopyFromDamagedSourceLeavesNoDestination)
{
    writeFile(path() + ".bak", std::string(3000, '\x5a'));
    dbcfg store;
    // A valid store is saved at path first, and it is gone after the failed restore.
    store.save(path());
    EXPECT_FALSE(store.restore(path()));
    EXPECT_EQ(store.lastError(), "backup database failed!");
    EXPECT_FALSE(platform::fileExists(path()));
}

// True when /proc/locks shows pid waiting for a POSIX lock.
bool waitsForLock(pid_t pid)
{
    // In /proc/locks a blocked waiter's line has "->" as its second field, followed by lock kind,
    // advisory flag, mode and the waiting pid. Lines of held locks have no arrow, so they never
    // match.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, mode;
        long owner = 0;
        fields >> number >> arrow >> kind >> advisory >> mode >> owner;
        if (arrow == "->" && kind == "POSIX" && owner == pid)
            return true;
    }
    return false;
}

bool readable(int fd)
{
    // A zero timeout makes this a check that does not block. It turns true once the child has
    // written its answer or has closed its end of the pipe.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

TEST_F(Store, OpenWaitsWhileAnotherProcessHoldsTheLock)
{
    dbcfg writer;
    writer.setString("pos", "1");
    ASSERT_TRUE(writer.save(path()));

    filelock holder(path() + ".lck");
    // The lock is taken before fork, so the child is a separate process that must wait for it.
    ASSERT_TRUE(holder.lock());

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        dbcfg reader;
        int pos = -1;
        bool opened = reader.open(path()) && reader.getInt("pos", pos);
        std::string answer = (opened ? "opened " : "failed ") + std::to_string(pos);
        ssize_t written = write(channel[1], answer.data(), answer.size());
        // _exit skips the test framework's exit handlers in the forked child. The exit status
        // reports whether the whole answer reached the pipe.
        _exit(written == ssize_t(answer.size()) ? 0 : 1);
    }
    close(channel[1]);

    // Wait until the reader is blocked on the lock; it must not get through while it is held.
    bool blocked = false;
    bool answeredEarly = false;
    // Polls for up to 6000 rounds of 10 ms. It stops as soon as the child is seen waiting on the
    // lock or has already answered.
    for (int i = 0; i < 6000 && !blocked && !answeredEarly; ++i) {
        answeredEarly = readable(channel[0]);
        blocked = waitsForLock(child);
        if (!blocked && !answeredEarly)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(answeredEarly) << "the store was read while the lock was held";
    EXPECT_TRUE(blocked);

    // The writer's side: change the store under the lock, then let the reader in.
    writer.setString("pos", "2");
    ASSERT_TRUE(writer.save(path()));
    // Saving while the lock is held must not let the child through.
    EXPECT_FALSE(readable(channel[0]));
    holder.unlock();

    char answer[64] = {};
    // Blocks until the child answers. One byte is kept back so the buffer stays terminated for
    // EXPECT_STREQ.
    ssize_t n = read(channel[0], answer, sizeof answer - 1);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(n, 0);
    // The child sees the value saved while it waited, so it read the store only after the lock was
    // released.
    EXPECT_STREQ(answer, "opened 2");
}

}  // namespace
