/*
 * Stores the key/value map in an SQLite file. load streams each row through a callback into the
 * map, saving the checksum row apart from the others. save recreates the file from the map and
 * appends the checksum row. restore and backup both use copy, which runs SQLite's online backup
 * between two files. Each failure travels as StoreError to one catch per operation, which records
 * the message in m_lastError and returns false.
 */
#include "condenser/config/dbcfg.h"

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

#include "common/platform/clock.h"
#include "common/platform/file.h"
#include "condenser/config/sqlite_ansi.h"

namespace {

// load and the copy source only read. save and the copy destination create the file when it is
// missing.
const int kReadOnly = SQLITE_OPEN_READONLY;
const int kReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Failures inside the store travel as this and are turned into a false result at its surface.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Closes the connection however the operation ends.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { close(); }
    void close()
    {
        if (db) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
};

// The result rows are thrown away, so this is only used for statements that return none.
void exec(sqlite3* db, const char* sql, const char* failure)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw StoreError(failure);
}

struct LoadState {
    cfgbase* store;
    uint32_t* storedChecksum;
};

// A non-zero return from this callback makes sqlite3_exec stop and fail with SQLITE_ABORT. That
// happens for a table that is not exactly two columns wide and for a NULL key or value, and load
// then fails.
int readRow(void* context, int columns, char** values, char**)
{
    auto* state = static_cast<LoadState*>(context);
    if (columns != 2 || !values[0] || !values[1])
        return 1;  // aborts the query
    // The checksum row is kept out of the map, so the checksum computed over the map covers only
    // the real entries. setString drops an empty key without an error.
    if (std::string(values[0]) == dbcfg::kChecksumKey)
        *state->storedChecksum = uint32_t(strtoul(values[1], nullptr, 10));
    else
        state->store->setString(values[0], values[1]);
    return 0;
}

}  // namespace

bool dbcfg::load(const std::string& path)
{
    // Reset first, so a file without a checksum row is compared against 0.
    m_checksum = 0;
    try {
        Connection c;
        if (sqlite3_open_v2_ansi(path.c_str(), kReadOnly, &c.db) != SQLITE_OK)
            throw StoreError("open database failed!");
        sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
        LoadState state{this, &m_checksum};
        if (sqlite3_exec(c.db, "SELECT * FROM records", readRow, &state, nullptr) != SQLITE_OK)
            throw StoreError("Read records table failed!");
    } catch (const StoreError& e) {
        m_lastError = e.what();
        return false;
    }
    // Runs after the connection is closed. A table that was read completely but does not match
    // still counts as a failure, which sends open to the backup.
    if (checksum() != m_checksum) {
        m_lastError = "checksum mismatch";
        return false;
    }
    return true;
}

bool dbcfg::save(const std::string& path)
{
    try {
        // The file is deleted and rebuilt, so no rows from earlier saves survive.
        platform::removeFile(path);
        Connection c;
        if (sqlite3_open_v2_ansi(path.c_str(), kReadWriteCreate, &c.db) != SQLITE_OK)
            throw StoreError("open database failed!");
        sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
        exec(c.db, "DROP TABLE IF EXISTS records", "Drop records table failed!");
        exec(c.db, "CREATE TABLE records ( `key` TEXT NOT NULL ,`value` TEXT NULL , PRIMARY KEY (`key`) )",
             "Create records table failed!");
        for (const auto& entry : m_map) {
            // %Q quotes the text and doubles any quote inside it. A map key equal to kChecksumKey
            // makes the final checksum insert break the primary key, and save then fails.
            char* sql = sqlite3_mprintf("INSERT INTO records VALUES( %Q , %Q )", entry.first.c_str(),
                                        entry.second.c_str());
            if (!sql)
                throw StoreError("Generate sql command failed!");
            int rc = sqlite3_exec(c.db, sql, nullptr, nullptr, nullptr);
            sqlite3_free(sql);
            if (rc != SQLITE_OK)
                throw StoreError("Insert record failed!");
        }
        char sql[256];
        // The checksum is written unquoted as an integer. readRow still receives it as decimal
        // text, which strtoul reads back.
        snprintf(sql, sizeof sql, "INSERT INTO records VALUES( '$$checksum$$' , %u )", checksum());
        exec(c.db, sql, "Insert checksum failed!");
    } catch (const StoreError& e) {
        m_lastError = e.what();
        return false;
    }
    return true;
}

bool dbcfg::restore(const std::string& path)
{
    return copy(path + ".bak", path);
}

bool dbcfg::backup(const std::string& path)
{
    return copy(path, path + ".bak");
}

bool dbcfg::copy(const std::string& source, const std::string& destination)
{
    Connection from, to;
    sqlite3_backup* job = nullptr;
    // Marks that the destination has already lost its old content. Only from then on may a failure
    // delete what is left of it.
    bool destinationRemoved = false;
    try {
        // The source is opened before the destination is deleted, so that a missing source
        // never costs the destination its content.
        if (sqlite3_open_v2_ansi(source.c_str(), kReadOnly, &from.db) != SQLITE_OK)
            throw StoreError("open source db failed!");
        // The file is checked again after removal, because an open on a file that could not be
        // deleted would copy into the old content.
        platform::removeFile(destination);
        if (platform::fileExists(destination))
            throw StoreError("delete destination db failed!");
        destinationRemoved = true;
        if (sqlite3_open_v2_ansi(destination.c_str(), kReadWriteCreate, &to.db) != SQLITE_OK)
            throw StoreError("open destination db failed!");
        // Copies the "main" database of the source into the "main" database of the destination.
        job = sqlite3_backup_init(to.db, "main", from.db, "main");
        if (!job)
            throw StoreError("sqlite3_backup_init failed!");
        // A store that stays locked is given up after the busy timeout, like any other access.
        constexpr unsigned kBusyPauseMs = 50;
        for (unsigned waited = 0;;) {
            // Each step copies up to 5 pages; SQLITE_OK means more pages remain.
            int rc = sqlite3_backup_step(job, 5);
            if (rc == SQLITE_DONE)
                break;
            // waited is never reset, so busy or locked pauses of 50 ms add up to at most 10000 ms
            // over the whole copy (200 pauses). After that a busy result fails like any other
            // error.
            if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited < unsigned(kBusyTimeoutMs)) {
                platform::sleepMs(kBusyPauseMs);
                waited += kBusyPauseMs;
            } else if (rc != SQLITE_OK) {
                throw StoreError("backup database failed!");
            }
        }
        // Releases the backup job once every page has been copied.
        sqlite3_backup_finish(job);
    } catch (const StoreError& e) {
        m_lastError = e.what();
        if (job)
            sqlite3_backup_finish(job);
        // Both files are closed before the half-written destination is deleted.
        from.close();
        to.close();
        if (destinationRemoved)
            platform::removeFile(destination);
        return false;
    }
    return true;
}
