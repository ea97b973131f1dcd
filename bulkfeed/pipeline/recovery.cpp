// CLoadAction: the recovery of a damaged table. Its read positions are reset first and the
// table dropped afterwards: a crash between the two leaves the table with its rows and the day to
// be read again (the unique keys make the reload add nothing), never a dropped table whose rows
// are marked read.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "bulkfeed/oprlog/oprlog_format.h"
#include "bulkfeed/pipeline/load_action.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/env.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "loadaction";

// A day table's name: a table letter and an eight-digit date number.
bool isDayTableName(const std::string& table, int& date)
{
    if (table.size() != 9 || readerTypeOfTable(table[0]) < 0)
        return false;
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i] < '0' || table[i] > '9')
            return false;
    date = std::atoi(table.c_str() + 1);
    return isDayName(table.c_str() + 1);
}
}  // namespace

int CLoadAction::Recover(const std::string& table, const std::vector<std::string>& devids, const std::string& account)
{
    if (table.empty() || account.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "tablename or dbname empty!");
        return 3;
    }
    RUN_LOG(LOG_DETAIL, kSource, "----------devid size %d", int(devids.size()));
    if (RepairTable(table, account, devids, 1) == 3) {
        RUN_LOG(LOG_ERROR, kSource, "RepairTable fail");
        return 3;
    }
    if (CloseReaders() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "CloseReaders fail");
        return 3;
    }
    if (Clear() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "clear fail");
        return 3;
    }
    return 0;
}

int CLoadAction::RepairTable(const std::string& table, const std::string& account,
                             const std::vector<std::string>& devids, int drop)
{
    RUN_LOG(LOG_DETAIL, kSource, "repair table %s", table.c_str());
    if (sqlPath().empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlPath fail");
        return 3;
    }
    if (strcasecmp(table.c_str(), kOprlogTable) == 0) {
        if (RequeueOprlogFiles(account) != 0)
            return 3;
    } else if (ResetTablePositions(table, account, devids) != 0) {
        return 3;
    }
    platform::crashPoint("pipeline.repair_reset_before_drop");

    int rc = ConnectMySqlUntilSuccess(account);
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kSource, "ConnectMySqlUntilSuccess %s fail", account.c_str());
        return 3;
    }
    if (!drop)
        return 0;
    // Names are quoted: account names may hold '-'.
    const std::string statement =
        "DROP TABLE IF EXISTS " + QuoteIdentifier(account) + "." + QuoteIdentifier(table);
    if (RunStatement(m_ctx, statement) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "drop table fail");
        return 3;
    }
    RUN_LOG(LOG_DETAIL, kSource, "sql %s ok", statement.c_str());
    // Without its .frm file a partitioned table's data files outlive the drop; left there they
    // would stand for the table again at its next load.
    CTableRepair& repair = m_loader.Repair();
    if (repair.HasTableFiles(account.c_str(), table.c_str())) {
        RUN_LOG(LOG_INFO, kSource, "files of %s.%s left after the drop, remove them", account.c_str(), table.c_str());
        if (repair.RemoveTableFiles(account.c_str(), table.c_str()) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "drop table fail");
            return 3;
        }
    }
    return 0;
}

int CLoadAction::ResetTablePositions(const std::string& table, const std::string& account,
                                     const std::vector<std::string>& devids)
{
    int date = 0;
    if (!isDayTableName(table, date)) {
        // Such a name never came from a load file of ours: nothing may be deleted for it.
        RUN_LOG(LOG_ERROR, kSource, "%s is no day table, nothing to repair", table.c_str());
        return 3;
    }
    const int type = readerTypeOfTable(table[0]);
    const char letter = kReaderTypeLetters[type];
    RUN_LOG(LOG_DETAIL, kSource, "%s %s %c devid %d-------", table.c_str(), account.c_str(), letter,
            int(devids.size()));
    char accountDirectory[platform::kPathBufferSize];
    if (!logstore::formatAccountDirectory(accountDirectory, sqlPath().c_str(), account.c_str())) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    for (const std::string& devid : devids) {
        char deviceDirectory[platform::kPathBufferSize];
        char dayDirectory[platform::kPathBufferSize];
        char statusPath[platform::kPathBufferSize];
        if (!logstore::formatDeviceDirectory(deviceDirectory, accountDirectory, devid.c_str()) ||
            !logstore::formatDayDirectory(dayDirectory, deviceDirectory, date) ||
            !logstore::formatStatusFilePath(statusPath, dayDirectory, logstore::kLoaderReader, letter)) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            return 3;
        }
        if (platform::removeFile(statusPath) != 0) {
            if (errno != ENOENT) {
                RUN_LOG(LOG_ERROR, kSource, "unlink fail, errno %d", errno);
                return 3;
            }
        } else {
            // The removal must be on disk before the table goes.
            char statusDirectory[platform::kPathBufferSize];
            if (logstore::formatStatusDirectory(statusDirectory, dayDirectory))
                platform::commitDirectory(statusDirectory);
        }
        RUN_LOG(LOG_DETAIL, kSource, "unlink %s", statusPath);
        m_readers[type].reader.resetFileStatus();
    }
    return 0;
}

int CLoadAction::RequeueOprlogFiles(const std::string& account)
{
    char doneDirectory[platform::kPathBufferSize];
    char queueDirectory[platform::kPathBufferSize];
    char pattern[platform::kPathBufferSize];
    if (!formatOprlogDoneDirectory(doneDirectory, sqlPath().c_str(), account.c_str()) ||
        !formatOprlogQueueDirectory(queueDirectory, sqlPath().c_str(), account.c_str()) ||
        !platform::formatPath(pattern, "%s*.dat*", doneDirectory)) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    std::vector<platform::DirEntry> entries;
    if (platform::listDirectory(pattern, entries) != 0)
        return 0;  // no done directory: nothing was loaded yet
    if (!entries.empty() && createDirs(queueDirectory) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "create_dir %s fail", queueDirectory);
        return 3;
    }
    for (const platform::DirEntry& entry : entries) {
        if (entry.isDirectory)
            continue;
        char from[platform::kPathBufferSize];
        char to[platform::kPathBufferSize];
        if (!platform::formatPath(from, "%s%s", doneDirectory, entry.name.c_str()) ||
            !platform::formatPath(to, "%s%s", queueDirectory, entry.name.c_str())) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            continue;
        }
        if (platform::renameFile(from, to) != 0)
            RUN_LOG(LOG_ERROR, kSource, "rename %s to %s fail, errno %d", from, to, errno);
    }
    return 0;
}
