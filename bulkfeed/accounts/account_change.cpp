/*
 * Checks whether the account file or the device directories differ from the last full pass.
 * IsAccountOrDevChange loads the account file and compares the record count with the recorded list
 * first. It then hands each usable account name to ForechAcount, which lists that account's device
 * directories and compares them with the recorded devices. The first change or failure ends the
 * walk.
 */
#include "bulkfeed/accounts/account_change.h"

#include <algorithm>

#include "bulkfeed/accounts/hx_account_file.h"
#include "bulkfeed/reader/loader_walks.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char* const kLogSource = "loadaction";
}

int ForechAcount(const std::string& account, const char* sqlPath, const std::vector<AccountDevices>& recorded)
{
    // A linear search by name. With duplicate names, the first recorded entry is used.
    auto known = std::find_if(recorded.begin(), recorded.end(),
                              [&](const AccountDevices& a) { return a.account == account; });
    if (known == recorded.end())
        return 1;
    char accountDirectory[platform::kPathBufferSize];
    // The directory is sqlPath, a backslash, logstore::kLogDataDirectory, a slash, then the
    // account. A null sqlPath counts as a failure.
    if (!sqlPath || !platform::formatPath(accountDirectory, "%s\\%s/%s", sqlPath, logstore::kLogDataDirectory,
                                          account.c_str())) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf failed");
        return -1;
    }
    std::vector<std::string> devices;
    if (getDeviceIDByAccount(accountDirectory, devices) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "getDeviceIDByAccount failed ,return");
        return -1;
    }
    // The equal count together with every recorded device being present also catches a new device
    // that took the place of a gone one.
    if (devices.size() != known->devices.size())
        return 1;
    for (const auto& device : known->devices)
        if (std::find(devices.begin(), devices.end(), device) == devices.end())
            return 1;
    return 0;
}

int IsAccountOrDevChange(const char* listPath, const char* sqlPath, const std::vector<AccountDevices>& recorded)
{
    // A null listPath becomes an empty path.
    CHxAccountFile file(listPath ? listPath : "");
    int rc = file.loadAllRecords();
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "loadAllRecords failed ,ret:%d", rc);
        return -1;
    }
    // Empty and refused records count here too.
    if (file.recordCount() != recorded.size())
        return 1;
    for (const AccountRecord& record : file.records()) {
        std::string account;
        AccountNameStatus status = accountNameOf(record, account);
        RUN_LOG(LOG_DETAIL, kLogSource, "acount = %s", account.c_str());
        if (status == AccountNameStatus::Empty) {
            RUN_LOG(LOG_ERROR, kLogSource, "account is empty!!!");
            continue;
        }
        if (status == AccountNameStatus::Refused)
            continue;
        // The first failure or change returns at once, and later accounts are not checked.
        rc = ForechAcount(account, sqlPath, recorded);
        if (rc == -1) {
            RUN_LOG(LOG_ERROR, kLogSource, "ForechAcount %s fail", account.c_str());
            return -1;
        }
        if (rc == 1) {
            RUN_LOG(LOG_INFO, kLogSource, "ForechAcount : has change");
            return 1;
        }
    }
    return 0;
}
