/*
 * Gives C-style access to a converter's file list, an SQLite table kept in "data.lst2" or
 * "attach.lst2" inside a directory. filelist_open parses the mode letters, opens or creates the
 * file and the table, and returns a handle whose pos is the row id last read. filelist_tell reads
 * the first row after pos into an entry and advances pos. filelist_close releases the handle. Any
 * failure other than "no row" ends the process through fail.
 */
#include "condenser/converter/filelist.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/platform/path.h"
#include "common/platform/process.h"
#include "condenser/config/sqlite_ansi.h"

namespace {

// Every open runs this, so even a read-only use creates the file and an empty table when they are
// missing.
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS filelist (path TEXT, tablename TEXT, crc INTEGER, time INTEGER, "
    "begin INTEGER, end INTEGER)";
const int kBusyTimeoutMs = 60000;
// The six columns of the table are read by position; the row id is the last column of
// "SELECT *,ROWID". A converter's table may carry further columns after them, or fewer.
enum Column { kPath, kTableName, kCrc, kTime, kBegin, kEnd, kNamedColumns };

// Writes the message and ends the process with status 1. The callers' returns after fail only run
// if endProcess returns.
void fail(const char* line)
{
    fputs(line, stderr);
    fflush(stderr);
    platform::endProcess(1);
}

// snprintf cuts an overlong value to fit the buffer, and a NULL column becomes an empty string.
void copyCut(char* target, size_t size, const char* source)
{
    snprintf(target, size, "%s", source ? source : "");
}

uint32_t unsignedValue(const char* text)
{
    return text ? uint32_t(strtoul(text, nullptr, 10)) : 0;
}

struct TellState {
    filelist_entry* entry;
    int64_t rowid;
    int rows;
};

int readEntry(void* context, int columns, char** values, char**)
{
    auto* state = static_cast<TellState*>(context);
    const int tableColumns = columns - 1;  // the last one is the row id
    // Columns that the table lacks read as NULL, so their numbers become 0 and their strings
    // empty.
    auto column = [&](int i) -> const char* { return i < tableColumns ? values[i] : nullptr; };
    // A row with a NULL path aborts the query, and filelist_tell then reports it as no entry.
    if (tableColumns < 1 || !column(kPath))
        return 1;  // aborts the query
    filelist_entry* entry = state->entry;
    copyCut(entry->path, sizeof entry->path, column(kPath));
    copyCut(entry->tablename, sizeof entry->tablename, column(kTableName));
    entry->crc = unsignedValue(column(kCrc));
    entry->time = unsignedValue(column(kTime));
    entry->begin = unsignedValue(column(kBegin));
    entry->end = unsignedValue(column(kEnd));
    // The row id comes from the last column of "SELECT *,ROWID"; a NULL there gives 0.
    state->rowid = values[tableColumns] ? strtoll(values[tableColumns], nullptr, 10) : 0;
    ++state->rows;
    return 0;
}

}  // namespace

filelist_t* filelist_open(const char* directory, const char* mode)
{
    // The handle starts with zeros and no database open.
    auto* list = new (std::nothrow) filelist_t{0, 0, nullptr};
    if (!list) {
        fail("oom\n");
        return nullptr;
    }
    // Letters other than 'a', 'd' and 'r' are ignored. Only FILELIST_DATA changes what this
    // function does, by choosing "data" over "attach".
    for (const char* m = mode; m && *m; ++m) {
        if (*m == 'a')
            list->flags |= FILELIST_APPEND;
        else if (*m == 'd')
            list->flags |= FILELIST_DATA;
        else if (*m == 'r')
            list->flags |= FILELIST_READ;
    }
    // A path that does not fit stays empty, which the open refuses like any unusable name.
    char path[platform::kPathBufferSize];
    platform::formatPath(path, "%s/%s.lst2", directory, (list->flags & FILELIST_DATA) ? "data" : "attach");

    const char* failedCall = "sqlite3_open_v2_ansi";
    // The file is opened for writing and created when missing, whatever the mode letters are.
    int rc = sqlite3_open_v2_ansi(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &list->db);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(list->db, kBusyTimeoutMs);
        failedCall = "sqlite3_exec";
        rc = sqlite3_exec(list->db, kCreateTable, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        char line[128];
        snprintf(line, sizeof line, "%s() fails,ret=%d\n", failedCall, rc);
        // The handle is closed before it is freed. sqlite3_close accepts a null handle and does
        // nothing.
        sqlite3_close(list->db);
        delete list;
        fail(line);
        return nullptr;
    }
    return list;
}

int filelist_tell(filelist_t* list, filelist_entry* entry)
{
    if (!list || !entry)
        return -1;
    char sql[256];
    // Since ROWID is an integer, ">= pos + 1" means "after pos". LIMIT 1 with ascending order
    // returns only the next row.
    snprintf(sql, sizeof sql, "SELECT *,ROWID FROM filelist WHERE ROWID >= %" PRId64 " ORDER BY ROWID ASC LIMIT 1",
             list->pos + 1);
    TellState state{entry, 0, 0};
    int rc = sqlite3_exec(list->db, sql, readEntry, &state, nullptr);
    // An aborted query (NULL path) and an empty result both give -1 without ending the process.
    if (rc == SQLITE_ABORT || (rc == SQLITE_OK && state.rows == 0))
        return -1;
    if (rc != SQLITE_OK) {
        fail("filelist_tell() fails\n");
        return -1;
    }
    // Advancing pos lets repeated calls step through the list one row at a time.
    list->pos = state.rowid;
    return 0;
}

void filelist_close(filelist_t* list)
{
    if (!list)
        return;
    int rc = sqlite3_close(list->db);
    // The handle is freed even when the close fails, just before fail ends the process.
    delete list;
    if (rc != SQLITE_OK)
        fail("sqlite3_close() error\n");
}
