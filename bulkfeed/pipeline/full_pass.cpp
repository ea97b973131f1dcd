// CLoadAction: the full pass over accounts, devices and past days.
#include "bulkfeed/accounts/account_list.h"
#include "bulkfeed/accounts/hx_account_file.h"
#include "bulkfeed/pipeline/load_action.h"
#include "bulkfeed/reader/loader_walks.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/store_paths.h"
#include "common/platform/clock.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {
const char kSource[] = "loadaction";
}  // namespace

// Runs a full pass: reads the account list, then loads each usable account's past days and
// operation-log queue through CheckOneAccount, closing the connection after each account. Only a
// stop (-552) or an unreadable list (3) ends the pass early; an empty list returns 0.
int CLoadAction::CheckAllAndLoad(const char* listPath)
{
    RUN_LOG(LOG_DETAIL, kSource, "-------------------CheckAllAndLoad---------------");
    CloseMysqlIfOpen();
    // Cleared first because DealOneDev adds each device's newest day again, so DealLefPathLogs
    // polls only the days this pass found.
    m_leftpaths.clear();

    CHxAccountFile accounts(listPath ? listPath : "");
    switch (loadAccountList(accounts, kSource)) {
    case AccountListLoad::Failed: return 3;
    case AccountListLoad::Empty: return 0;
    case AccountListLoad::Loaded: break;
    }
    // Cleared only once the list has loaded, so a Failed or Empty list leaves the previous
    // accounts for DealOprLog().
    m_accountDevices.clear();
    for (const AccountRecord& record : accounts.records()) {
        std::string account;
        AccountNameStatus status = accountNameOf(record, account);
        RUN_LOG(LOG_DETAIL, kSource, "acount = %s", account.c_str());
        if (status == AccountNameStatus::Empty) {
            RUN_LOG(LOG_ERROR, kSource, "account is NULL");
            continue;
        }
        if (status != AccountNameStatus::Usable)
            continue;  // refused (logged): the name never reaches a path or a statement
        int rc = CheckOneAccount(account);
        CloseMysqlIfOpen();
        if (rc == -552)
            return -552;
        // One account's lasting failure (its database missing, a directory that cannot be
        // written) must not keep the others from being loaded: it is tried again next pass.
        if (rc != 0)
            RUN_LOG(LOG_ERROR, kSource, "account %s skipped until the next pass", account.c_str());
    }
    return 0;
}

// Connects, loads the account's devices, then sweeps its operation-log queue. A -553 from
// DealOneAccount is only logged: the queue is still swept and 0 can be returned. A 3 skips the
// queue.
int CLoadAction::CheckOneAccount(const std::string& account)
{
    m_dbName = account;
    int rc = ConnectMySqlUntilSuccess(account);
    if (rc == -552) {
        RUN_LOG(LOG_INFO, kSource, "stop loader");
        return -552;
    }
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kSource, "ConnectMySqlUntilSuccess %s fail", account.c_str());
        return 3;
    }
    rc = DealOneAccount(account);
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kSource, "DealOneAccount fail");
        return 3;
    }
    if (rc == -552) {
        RUN_LOG(LOG_INFO, kSource, "stop loader");
        return -552;
    }
    if (rc == -553)
        RUN_LOG(LOG_INFO, kSource, "need to recover, but wait to next time");
    rc = DealOprLog(account);
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kSource, "DealOprlog fail");
        return 3;
    }
    if (rc == -552) {
        RUN_LOG(LOG_INFO, kSource, "stop loader");
        return -552;
    }
    return 0;
}

// Reads the account's device list and loads each device's past days; an empty list returns 0 and
// records nothing in m_accountDevices. A failed device is passed over and the rest go on. The
// result is 3 if any device failed, else -553 if any needed Recover, else 0, so failure wins over
// recovery.
int CLoadAction::DealOneAccount(const std::string& account)
{
    char accountDirectory[platform::kPathBufferSize];
    std::vector<std::string> devids;
    if (!logstore::formatAccountDirectory(accountDirectory, sqlPath().c_str(), account.c_str()) ||
        getDeviceIDByAccount(accountDirectory, devids) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "getDeviceIDByAccount failed");
        return 3;
    }
    if (devids.empty()) {
        RUN_LOG(LOG_INFO, kSource, "dev size is 0");
        return 0;
    }
    AccountDevices record{account, {}};
    bool recovered = false;
    bool failed = false;
    for (const std::string& devid : devids) {
        RUN_LOG(LOG_DETAIL, kSource, "dev = %s", devid.c_str());
        // Added before the device is read, so failed and recovered devices are still listed for
        // the account.
        record.devices.push_back(devid);
        int rc = DealOneDev(account, accountDirectory, devid);
        if (rc == 3) {
            // The device's unsaved rows are dropped with its readers and read again next pass;
            // the other devices go on.
            RUN_LOG(LOG_ERROR, kSource, "DealOneDev fail");
            failed = true;
            continue;
        }
        if (rc == -552) {
            RUN_LOG(LOG_INFO, kSource, "stop loader");
            return -552;
        }
        if (rc == -553) {
            // Recover gets the account's whole device list, not only this device, and the table
            // m_tablename names at this point.
            if (Recover(m_tablename, devids, account) == 3) {
                RUN_LOG(LOG_ERROR, kSource, "Recover fail");
                return 3;
            }
            RUN_LOG(LOG_DETAIL, kSource, "need to recover %s %s", account.c_str(), devid.c_str());
            recovered = true;
        }
    }
    // A -552 or a failed Recover returns before this line, so the account then stays out of
    // m_accountDevices.
    m_accountDevices.push_back(std::move(record));
    if (failed)
        return 3;
    return recovered ? -553 : 0;
}

// Loads every day of the device that holds unread data except the newest, which becomes a left
// path for DealLefPathLogs. For example, with days A, B and C holding new data, A and B are read
// through and C is saved; with just one day, nothing is read here.
int CLoadAction::DealOneDev(const std::string& account, const char* accountDirectory, const std::string& devid)
{
    char deviceDirectory[platform::kPathBufferSize];
    if (!logstore::formatDeviceDirectory(deviceDirectory, accountDirectory, devid.c_str())) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    std::vector<int> dates;
    int rc = getNewLogDates(deviceDirectory, dates);
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kSource, "getNewLogDates %s fail", deviceDirectory);
        return 3;
    }
    if (rc != 0) {
        RUN_LOG(LOG_DETAIL, kSource, "getNewLogDates failed ,here have no more data to slove");
        // No day holds unread data now, but the newest day is where the gateway writes next:
        // it stays a left path, so new data there is polled before the next full pass.
        std::vector<int> all;
        // A device with no days at all gets no left path.
        if (getAllDates(deviceDirectory, all) != 0 || all.empty())
            return 0;
        dates.assign(1, all.back());
    }
    if (dates.empty()) {
        RUN_LOG(LOG_DETAIL, kSource, "not find any dates have new data");
        return 0;
    }
    for (size_t i = 0; i < dates.size(); ++i) {
        char dayDirectory[platform::kPathBufferSize];
        if (!logstore::formatDayDirectory(dayDirectory, deviceDirectory, dates[i])) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            return 3;
        }
        if (i + 1 == dates.size()) {
            // Stamped with the current time, so DealOneLeftPath first reads it after
            // maxReadFileInterTime or once minLeftSize bytes wait.
            m_leftpaths.push_back(LeftPath{dayDirectory, platform::now(), account, devid});
            RUN_LOG(LOG_DETAIL, kSource, "save to left path dev =%s path=%s", devid.c_str(), dayDirectory);
            RUN_LOG(LOG_DETAIL, kSource, "current date %d, do not process in history", dates[i]);
            break;
        }
        if (OpenReaders(dayDirectory) == 3) {
            RUN_LOG(LOG_ERROR, kSource, "OpenReaders %s failed ", dayDirectory);
            CloseReaders();
            return 3;
        }
        for (;;) {
            rc = ReadAndParseHistory(account, devid);
            // Only 2 (day read through) and -552 leave the day. Every other result ends the device
            // with its readers closed: -553 as -553, the rest as 3.
            if (rc == 2 || rc == -552)
                break;
            if (rc == -553) {
                RUN_LOG(LOG_ERROR, kSource, "read history fail, recover");
                CloseReaders();
                return -553;
            }
            RUN_LOG(LOG_ERROR, kSource, "ReadAndParseHistory fail");
            CloseReaders();
            return 3;
        }
        // Catches a stop reported by the read (-552) as well as one made after the day was read
        // through.
        if (!isRunning()) {
            RUN_LOG(LOG_INFO, kSource, "g_running 0, stop loader");
            CloseReaders();
            return -552;
        }
        if (CloseReaders() != 0) {
            RUN_LOG(LOG_ERROR, kSource, "CloseReaders fail");
            return 3;
        }
    }
    return 0;
}
