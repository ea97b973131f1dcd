// CLoadAction: each account's queued operation-log files loaded into its table `oprlog` and
// moved to the done directory (the queue format: oprlog_format.h). A file that fails stays
// queued and is tried again in the next sweep; the account's other files go on.
#include <cerrno>

#include "bulkfeed/load/load_table_name.h"
#include "bulkfeed/oprlog/oprlog_format.h"
#include "bulkfeed/pipeline/load_action.h"
#include "bulkfeed/reader/loader_walks.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "loadaction";
}  // namespace

// Sweeps the operation-log queue of every account in m_accountDevices, the list the last full pass
// built, with one connection per account. Only a stop (-552) ends the sweep early. Any other
// account failure is logged and passed over, so the result is 0 or -552.
int CLoadAction::DealOprLog()
{
    // Starts without a connection so that the first account opens its own database.
    CloseMysqlIfOpen();
    for (const AccountDevices& entry : m_accountDevices) {
        const std::string& account = entry.account;
        RUN_LOG(LOG_DETAIL, kSource, "deal with opr log %s", account.c_str());
        m_dbName = account;
        int rc = ConnectMySqlUntilSuccess(account);
        if (rc == -552)
            return -552;
        if (rc != 0) {
            // This account's database is missing or refused: the others go on.
            RUN_LOG(LOG_ERROR, kSource, "ConnectMySqlUntilSuccess %s fail", account.c_str());
            continue;
        }
        rc = DealOprLog(account);
        if (rc == 3)
            RUN_LOG(LOG_ERROR, kSource, "DealOprLog %s fail", account.c_str());
        CloseMysqlIfOpen();
        if (rc == -552) {
            RUN_LOG(LOG_DETAIL, kSource, "DealOprLog %s", account.c_str());
            return -552;
        }
    }
    return 0;
}

// Returns 3 when sqlPath is empty or a path does not fit platform::kPathBufferSize, otherwise
// whatever DealOprlogOnePath returns (0, 3 or -552).
int CLoadAction::DealOprLog(const std::string& account)
{
    if (sqlPath().empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlPath fail");
        return 3;
    }
    char queueDirectory[platform::kPathBufferSize];
    char doneDirectory[platform::kPathBufferSize];
    char pattern[platform::kPathBufferSize];
    // The queue directory ends in a backslash, so the pattern is "<queue>\*.dat*", the first half
    // of the isTakenFromQueue rule; the second half is checked per entry.
    if (!formatOprlogQueueDirectory(queueDirectory, sqlPath().c_str(), account.c_str()) ||
        !formatOprlogDoneDirectory(doneDirectory, sqlPath().c_str(), account.c_str()) ||
        !platform::formatPath(pattern, "%s*.dat*", queueDirectory)) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    int rc = DealOprlogOnePath(doneDirectory, account, sqlPath().c_str(), pattern);
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kSource, "DealOprlogOnePath %s %s fail", account.c_str(), pattern);
        return 3;
    }
    return rc;
}

// Loads each queued file in listing order, then moves it under the same name to the done
// directory. A file whose load fails stays queued and the rest go on. A failure to list devices,
// connect or repair the table ends the sweep at once. The result is 3 if any of these happened,
// else 0, or -552 on a stop.
int CLoadAction::DealOprlogOnePath(const char* doneDirectory, const std::string& account, const char* sqlPath,
                                   const char* queuePattern)
{
    char queueDirectory[platform::kPathBufferSize];
    char accountDirectory[platform::kPathBufferSize];
    if (!doneDirectory || !sqlPath || !queuePattern ||
        !formatOprlogQueueDirectory(queueDirectory, sqlPath, account.c_str()) ||
        !logstore::formatAccountDirectory(accountDirectory, sqlPath, account.c_str())) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    std::vector<platform::DirEntry> entries;
    if (platform::listDirectory(queuePattern, entries) != 0)
        return 0;  // no queue directory: nothing to load
    bool failed = false;
    for (const platform::DirEntry& entry : entries) {
        if (entry.isDirectory || !isTakenFromQueue(entry.name))
            continue;
        char fullName[platform::kPathBufferSize];
        char doneName[platform::kPathBufferSize];
        if (!platform::formatPath(fullName, "%s%s", queueDirectory, entry.name.c_str()) ||
            !platform::formatPath(doneName, "%s%s", doneDirectory, entry.name.c_str())) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            continue;
        }
        // The file may have gone since the listing.
        if (!platform::fileExists(fullName))
            continue;
        RUN_LOG(LOG_DETAIL, kSource, "DealOprlog %s", fullName);
        // The bulk load names the table by the file: only a name that gives `oprlog` is loaded.
        if (LoadTableName(fullName) != kOprlogTable) {
            RUN_LOG(LOG_WARN, kSource, "%s does not name the table %s, skip", fullName, kOprlogTable);
            continue;
        }
        m_dbName = account;
        m_tablename = kOprlogTable;
        // The device list is used only when RepairTable runs.
        std::vector<std::string> devids;
        if (getDeviceIDByAccount(accountDirectory, devids) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "getDeviceIDByAccount failed");
            return 3;
        }
        // Returns at once while the connection to this account's database is still open.
        int rc = ConnectMySqlUntilSuccess(account);
        if (rc != 0)
            return rc == -552 ? -552 : 3;
        bool exists = false;
        // exists starts false, so RepairTable runs unless TableExists reports the table.
        m_mysql.connection->TableExists(kOprlogTable, exists);
        if (!exists) {
            RUN_LOG(LOG_INFO, kSource, "%s not exist, call RepairTable devid size %d", kOprlogTable,
                    int(devids.size()));
            if (RepairTable(kOprlogTable, account, devids, 0) == 3) {
                RUN_LOG(LOG_ERROR, kSource, "RepairTable %s %s fail", kOprlogTable, account.c_str());
                return 3;
            }
        }
        rc = LoadOprlogFile(fullName, account, devids);
        if (rc == -552)
            return -552;
        if (rc != 0) {
            failed = true;  // left in the queue for the next sweep
            continue;
        }
        // A rename that fails leaves the loaded file queued, so the next sweep loads it again and
        // the table's unique key makes its rows add nothing.
        if (platform::renameFile(fullName, doneName) != 0)
            RUN_LOG(LOG_ERROR, kSource, "rename from %s to %s fail, errno %d", fullName, doneName, errno);
    }
    return failed ? 3 : 0;
}

// Loads one file, and on -553 repairs the table in mode 1 and tries again. The count is checked
// before each repair, so there are at most kOprlogRecoveries repairs and kOprlogRecoveries + 1
// loads. Any result other than 0, -552 or -553, or a -553 past the limit, becomes 3.
int CLoadAction::LoadOprlogFile(const char* fullName, const std::string& account,
                                const std::vector<std::string>& devids)
{
    for (int recoveries = 0;;) {
        int rc = m_loader.LoadWithRepair(fullName);
        if (rc == 0 || rc == -552)
            return rc;
        if (rc != -553 || recoveries == kOprlogRecoveries) {
            RUN_LOG(LOG_ERROR, kSource, "load oprlog to db fail");
            return 3;
        }
        // The table is dropped and every loaded file queued again; this one is loaded anew.
        if (RepairTable(kOprlogTable, account, devids, 1) == 3) {
            RUN_LOG(LOG_ERROR, kSource, "RepairTable %s %s fail", kOprlogTable, account.c_str());
            return 3;
        }
        ++recoveries;
    }
}
