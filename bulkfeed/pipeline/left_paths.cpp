// CLoadAction::DealLefPathLogs: the poll of each device's newest day between full passes.
//
// A left path is read once MaxReadFileInterTime seconds have passed since its last read (or
// since the full pass found it), or earlier once MinLeftSize unread bytes wait there.
#include "bulkfeed/pipeline/load_action.h"
#include "bulkfeed/reader/loader_walks.h"
#include "common/logstore/store_paths.h"
#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "loadaction";
}  // namespace

// Polls in turn every left path the last full pass saved, each with its own connection. A stop
// (-552) ends the poll; any other failure is logged and the next path goes on, so the result is 0
// or -552. Entries are taken by reference so each new read time is kept.
int CLoadAction::DealLefPathLogs()
{
    RUN_LOG(LOG_DETAIL, kSource, "DealLefPathLogs m_leftpaths size = %d", int(m_leftpaths.size()));
    CloseMysqlIfOpen();
    for (LeftPath& entry : m_leftpaths) {
        int rc = DealOneLeftPath(entry);
        CloseMysqlIfOpen();
        if (rc == -552)
            return -552;
        // One account's trouble must not keep the other left paths from being read.
        if (rc != 0)
            RUN_LOG(LOG_ERROR, kSource, "left path %s of %s skipped until the next poll", entry.path.c_str(),
                    entry.account.c_str());
    }
    return 0;
}

int CLoadAction::DealOneLeftPath(LeftPath& entry)
{
    const time_t now = platform::now();
    RUN_LOG(LOG_DETAIL, kSource, "process path %s", entry.path.c_str());
    // A vanished day is no error: the entry stays and is checked again at the next poll.
    if (!platform::isDirectory(entry.path)) {
        RUN_LOG(LOG_ERROR, kSource, "%s not exist!!!", entry.path.c_str());
        return 0;
    }
    uint64_t left = 0;
    if (getLeftSize(entry.path.c_str(), &left) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "getLeftSize fail");
        return 3;
    }
    const int64_t elapsed = int64_t(now - entry.time);
    // Waits only while both limits are unmet. With limits of 60 s and 1000 bytes, 30 s with 200
    // bytes waits, while 30 s with 5000 bytes or 90 s with 0 bytes reads.
    if (elapsed < m_loaderSettings.maxReadFileInterTime && left < uint64_t(m_loaderSettings.minLeftSize)) {
        RUN_LOG(LOG_DETAIL, kSource, "time or size not overseed %d %d %d %d, wait", int(elapsed),
                m_loaderSettings.maxReadFileInterTime, int(left), m_loaderSettings.minLeftSize);
        return 0;
    }
    // Stamped before the read, so even a failed read waits out a full interval or the size limit
    // again.
    entry.time = now;
    m_dbName = entry.account;
    int rc = ConnectMySqlUntilSuccess(entry.account);
    if (rc == -552)
        return -552;
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kSource, "ConnectMySqlUntilSuccess %s fail", entry.account.c_str());
        return 3;
    }
    if (OpenReaders(entry.path.c_str()) == 3) {
        RUN_LOG(LOG_ERROR, kSource, "OpenReaders %s fail", entry.path.c_str());
        CloseReaders();
        return 3;
    }
    // Reads until ReadDatas reports 2 (nothing more). Each -553 runs Recover and reads again, up
    // to kLeftPathRecoveries times, after which the path is left for this poll with 3.
    for (int recoveries = 0;;) {
        rc = ReadDatas(entry.devid, entry.account);
        if (rc == 2) {
            CloseMysqlIfOpen();
            RUN_LOG(LOG_DETAIL, kSource, "current data no data");
            return 0;
        }
        if (rc == -552) {
            RUN_LOG(LOG_INFO, kSource, "stop!");
            CloseReaders();
            return -552;
        }
        if (rc == -553 && recoveries == kLeftPathRecoveries) {
            // Damaged again right after its recovery: the next poll tries again.
            RUN_LOG(LOG_ERROR, kSource, "table %s still needs recovering after %d recoveries", m_tablename.c_str(),
                    recoveries);
            CloseReaders();
            Clear();
            return 3;
        }
        // Any result but 2, -552 or -553 is a plain read failure.
        if (rc != -553) {
            RUN_LOG(LOG_ERROR, kSource, "ReadDatas fail");
            CloseReaders();
            return 3;
        }
        char accountDirectory[platform::kPathBufferSize];
        // Rebuilt here because Recover takes all of the account's devices, while a left path names
        // only one.
        std::vector<std::string> devids;
        if (!logstore::formatAccountDirectory(accountDirectory, sqlPath().c_str(), entry.account.c_str()) ||
            getDeviceIDByAccount(accountDirectory, devids) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "getDeviceIDByAccount failed");
            CloseReaders();
            return 3;
        }
        RUN_LOG(LOG_DETAIL, kSource, "------%s %s", entry.account.c_str(), accountDirectory);
        if (Recover(m_tablename, devids, entry.account) == 3) {
            RUN_LOG(LOG_ERROR, kSource, "Recover fail");
            CloseReaders();
            return 3;
        }
        ++recoveries;
    }
}
