// CLoadAction: the daily table check. For every account, recent day and log type the outside
// check script compares the day's table with the read positions that fed it, and the table's
// files are checked; a table that fails is dropped with its read positions, so the next full pass
// loads its day again.
//
// One account's trouble (its devices cannot be listed, its database cannot be opened, its script
// fails or hangs) is logged and the other accounts are still checked.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bulkfeed/accounts/account_list.h"
#include "bulkfeed/accounts/hx_account_file.h"
#include "bulkfeed/checks/check_utility.h"
#include "bulkfeed/mysql/table_file_path.h"
#include "bulkfeed/pipeline/load_action.h"
#include "bulkfeed/reader/loader_walks.h"
#include "bulkfeed/tablecheck/check_script.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/store_paths.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {

const char kSource[] = "loadaction";
// The store types in the order the check walks them.
const char kCheckedTypes[] = "AFITWSQ";
// The tables an action day fills besides A, in the order their files are checked.
const char kActionSubtables[] = "MPOUC";
// The tables dropped for an action day, in this order.
const char kActionDrops[] = "AMPOCU";
const char kServerDirectory[] = "MYSQL\\MySQL Server 5.0\\";

bool isActionSubtable(char letter) { return std::strchr(kActionSubtables, letter) != nullptr; }

}  // namespace

int CLoadAction::CheckAllTables(const char* listPath)
{
    RUN_LOG(LOG_DETAIL, kSource, "-------------CheckAllTables--------------");
    CloseMysqlIfOpen();
    CHxAccountFile accounts(listPath ? listPath : "");
    switch (loadAccountList(accounts, kSource)) {
    case AccountListLoad::Failed: return 3;
    case AccountListLoad::Empty: return 0;
    case AccountListLoad::Loaded: break;
    }
    int result = 0;
    for (const AccountRecord& record : accounts.records()) {
        std::string account;
        if (accountNameOf(record, account) != AccountNameStatus::Usable)
            continue;  // an empty or refused name never reaches a path, a statement or the script
        RUN_LOG(LOG_DETAIL, kSource, "check database %s", account.c_str());
        char accountDirectory[platform::kPathBufferSize];
        if (!platform::formatPath(accountDirectory, "%s\\%s\\%s", sqlPath().c_str(), logstore::kLogDataDirectory,
                                  account.c_str())) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            result = 3;
            continue;
        }
        RUN_LOG(LOG_DETAIL, kSource, "getDeviceIDByAccount %s", accountDirectory);
        std::vector<std::string> devices;
        if (getDeviceIDByAccount(accountDirectory, devices) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "getDeviceIDByAccount %s fail", accountDirectory);
            result = 3;
            continue;
        }
        if (devices.empty()) {
            RUN_LOG(LOG_DETAIL, kSource, "not find any devid in account %s", account.c_str());
            continue;
        }
        std::vector<int> dates;
        bool listed = true;
        for (const std::string& device : devices) {
            char deviceDirectory[platform::kPathBufferSize];
            std::vector<int> deviceDates;
            if (!logstore::formatDeviceDirectory(deviceDirectory, accountDirectory, device.c_str()) ||
                getAllDatesFromDevid(deviceDates, deviceDirectory, m_loaderSettings.checkInDates) != 0) {
                // The account is passed over; the other accounts are still checked.
                RUN_LOG(LOG_ERROR, kSource, "getAllDatesFromDevid %s interval %d fail", deviceDirectory,
                        m_loaderSettings.checkInDates);
                listed = false;
                break;
            }
            for (int date : deviceDates)
                if (std::find(dates.begin(), dates.end(), date) == dates.end())
                    dates.push_back(date);
        }
        if (!listed) {
            result = 3;
            continue;
        }
        RUN_LOG(LOG_DETAIL, kSource, "CheckOneDateAllTables %s", account.c_str());
        m_dbName = account;
        int rc = ConnectMySqlUntilSuccess(account);
        if (rc == -552)
            return -552;
        if (rc != 0) {
            RUN_LOG(LOG_ERROR, kSource, "ConnectMySqlUntilSuccess %s fail", account.c_str());
            result = 3;
            continue;
        }
        rc = CheckOneDateAllTables(account, devices, dates);
        CloseMysqlIfOpen();
        if (rc == -552)
            return -552;
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "CheckOneDateAllTables %s", account.c_str());
            result = 3;
        }
    }
    return result;
}

int CLoadAction::CheckOneDateAllTables(const std::string& account, const std::vector<std::string>& devices,
                                       const std::vector<int>& dates)
{
    if (sqlPath().empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlPath fail");
        return 3;
    }
    CheckScriptCall call;
    call.programDirectory = processPath();
    call.account = account;
    char logData[platform::kPathBufferSize];
    char serverDirectory[platform::kPathBufferSize];
    if (!platform::formatPath(logData, "%s\\%s", sqlPath().c_str(), logstore::kLogDataDirectory) ||
        !platform::formatPath(serverDirectory, "%s\\%s", sqlPath().c_str(), kServerDirectory)) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    call.logDataDirectory = logData;
    call.serverDirectory = serverDirectory;
    // A device name that holds the list separator cannot be told to the script: only the table
    // files of such an account are checked.
    const bool scriptUsable = joinDeviceList(devices, call.deviceList);
    if (!scriptUsable)
        RUN_LOG(LOG_ERROR, kSource, "a device name of %s holds '%c', the check script is not asked", account.c_str(),
                kDeviceListSeparator);
    RUN_LOG(LOG_DETAIL, kSource, "check devid string %s size %d dates %d ", call.deviceList.c_str(),
            int(devices.size()), int(dates.size()));

    bool needRecover = false;
    for (int date : dates) {
        for (const char* t = kCheckedTypes; *t; ++t) {
            if (!isRunning()) {
                RUN_LOG(LOG_INFO, kSource, "stop loader");
                return -552;
            }
            const char letter = *t;
            if (!allDevicesHaveData(logData, account.c_str(), devices, date, letter)) {
                RUN_LOG(LOG_INFO, kSource, "not need to check %s %s %d %c", logData, account.c_str(), date, letter);
                continue;
            }
            RUN_LOG(LOG_INFO, kSource, "need to check %s %s %d %c %d", logData, account.c_str(), date, letter,
                    m_loaderSettings.checkInDates);
            CheckAnswer answer = CheckAnswer::Other;
            if (scriptUsable) {
                call.date = date;
                call.letter = letter;
                std::string output;
                int rc = RunCheckScript(call, unsigned(m_loaderSettings.checkScriptTimeout), output);
                if (rc != 0)
                    return rc;
                answer = interpretCheckAnswer(output);
            }
            if (answer == CheckAnswer::StatusFileNotExist)
                continue;
            if (answer == CheckAnswer::ManualDelete)
                return 0;
            if (answer == CheckAnswer::NotMatch) {
                RUN_LOG(LOG_INFO, kSource, "%s %d %c not match, need recover", account.c_str(), date, letter);
                if (DeleteTableAndStatus(account, devices, date, letter) == 3) {
                    RUN_LOG(LOG_ERROR, kSource, "DeleteTableAndStatus fail");
                    return 3;
                }
                // The tables are gone now: checking their files would find them absent and could
                // only drop them a second time.
                needRecover = true;
                continue;
            }
            int rc = CheckFileCompletion(account, devices, date, letter);
            if (rc == 3) {
                RUN_LOG(LOG_ERROR, kSource, "CheckTableFile %d %c fail", date, letter);
                return 3;
            }
            if (rc == -553)
                needRecover = true;
        }
    }
    return needRecover ? -553 : 0;
}

int CLoadAction::CheckFileCompletion(const std::string& account, const std::vector<std::string>& devices, int date,
                                     char letter)
{
    char table[512];
    if (snprintf(table, sizeof table, "%c%d", letter, date) >= int(sizeof table)) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    RUN_LOG(LOG_DETAIL, kSource, "check file completion %s", table);
    bool needRecover = false;
    int rc = m_loader.Repair().CheckTableCompletion(account.c_str(), table);
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kSource, "CheckTable %s fail", table);
        return 3;
    }
    if (rc == -553) {
        RUN_LOG(LOG_ERROR, kSource, "Check %s fail, need recover", table);
        if (DeleteTableAndStatus(account, devices, date, letter) == 3) {
            RUN_LOG(LOG_ERROR, kSource, "DeleteTableAndStatus fail");
            return 3;
        }
        needRecover = true;
    }
    if (letter != 'A')
        return needRecover ? -553 : 0;
    for (const char* sub = kActionSubtables; *sub; ++sub) {
        rc = CheckTableFileByType(account, date, *sub);
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "CheckTableFileByType %c%d fail", *sub, date);
            return 3;
        }
        if (rc == -553) {
            if (DeleteTableAndStatus(account, devices, date, *sub) == 3) {
                RUN_LOG(LOG_ERROR, kSource, "DeleteTableAndStatus fail");
                return 3;
            }
            needRecover = true;
        }
    }
    return needRecover ? -553 : 0;
}

int CLoadAction::CheckTableFileByType(const std::string& account, int date, char letter)
{
    if (sqlPath().empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlPath fail");
        return 3;
    }
    RUN_LOG(LOG_DETAIL, kSource, "CheckTableFileByType %d %c", date, letter);
    char table[32];
    snprintf(table, sizeof table, "%c%d", letter, date);
    std::string message;
    int missing = 0;
    for (const char* extension : {".MYD", ".MYI", ".frm"}) {
        char path[platform::kPathBufferSize];
        if (!formatTableFilePath(path, sqlPath().c_str(), account.c_str(), table, extension)) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            return 3;
        }
        if (!platform::fileExists(path)) {
            ++missing;
            message += std::string("cannot find") + path + "\t";
        }
    }
    // All three missing: the table does not exist, which is no damage.
    if (missing == 1 || missing == 2) {
        RUN_LOG(LOG_DETAIL, kSource, "check %d %c fail, msg: %s,need recover", date, letter, message.c_str());
        return -553;
    }
    return 0;
}

int CLoadAction::DeleteTableAndStatus(const std::string& account, const std::vector<std::string>& devices, int date,
                                      char letter)
{
    RUN_LOG(LOG_INFO, kSource, "DeleteTableAndStatus %d %c", date, letter);
    // The action subtables are filled from the same records as A: their read position is A's, so
    // the whole action day goes and comes back together.
    const std::string letters = letter == 'A' || isActionSubtable(letter) ? kActionDrops : std::string(1, letter);
    RUN_LOG(LOG_DETAIL, kSource, "start drop table(s)");
    for (char drop : letters) {
        char table[512];
        if (snprintf(table, sizeof table, "%c%d", drop, date) >= int(sizeof table)) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            return 3;
        }
        if (Recover(table, devices, account) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "Recover fail");
            return 3;
        }
    }
    RUN_LOG(LOG_INFO, kSource, "drop %d %c, success", date, letter);
    return 0;
}
