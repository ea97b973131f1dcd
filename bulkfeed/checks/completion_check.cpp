/*
 * Walks every account of the account file, every device of each account, the newest eight days of
 * each device and every type directory of each day, looking for gaps in the numbered data files.
 * checkOneType finds the highest data file number of a type and reports each lower number whose
 * file is absent; checkOneDate and checkCompletion fold the results upward as 1 for a gap, 0 for
 * none and -1 on a path failure. One AlarmNotice travels down the whole walk, so the alarm text,
 * once converted, is reused for every gap.
 */
#include "bulkfeed/checks/completion_check.h"

#include <vector>

#include "bulkfeed/accounts/account_list.h"
#include "bulkfeed/accounts/hx_account_file.h"
#include "bulkfeed/reader/loader_walks.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

using namespace logstore;

namespace {

const char* const kActionSource = "loadaction";
const char* const kLogSource = "logreadercompletion";

// Days of a device examined, newest first.
constexpr size_t kDaysChecked = 8;
// File directories looked for, from this number down to 0.
constexpr uint32_t kHighestFileDirectory = 100;

}  // namespace

int checkOneType(const char* typeDirectory, AlarmNotice& notice)
{
    char path[platform::kPathBufferSize];
    int64_t highest = -1;
    // Looks for the highest existing file directory from 100 down, so directories above 100 are
    // never seen; only the first one found is searched, and the outer loop ends after it.
    for (int64_t n = kHighestFileDirectory; n >= 0; --n) {
        if (!formatFileDirectory(path, typeDirectory, uint32_t(n))) {
            RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
            return -1;
        }
        if (!platform::fileExists(path))
            continue;
        // If directory n holds no data file, the highest number falls back to the last slot of
        // directory n-1. With K files per directory: directory 2 holding files up to 2K+5 gives
        // 2K+5, an empty directory 2 gives 2K-1, and no directory at all leaves -1, so nothing is
        // checked and the result is 0.
        highest = int64_t(kFilesPerDir) * n - 1;
        for (int64_t i = int64_t(kFilesPerDir) * (n + 1) - 1; i >= int64_t(kFilesPerDir) * n; --i) {
            if (!formatTypeDataFilePath(path, typeDirectory, uint32_t(i))) {
                RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
                return -1;
            }
            if (platform::fileExists(path)) {
                highest = i;
                break;
            }
        }
        break;
    }
    int result = 0;
    // Every number from 0 to the highest must exist; each absent one is logged, sets the result to
    // 1 and rewrites the alarm file.
    for (int64_t j = 0; j <= highest; ++j) {
        if (!formatTypeDataFilePath(path, typeDirectory, uint32_t(j))) {
            RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
            return -1;
        }
        if (platform::fileExists(path))
            continue;
        RUN_LOG(LOG_ERROR, kLogSource, "missing %s", path);
        result = 1;
        // Converted only while still empty, so a failed conversion is tried again at the next gap.
        if (notice.text.empty())
            notice.text = alarmText();
        // The front end's directory may be missing: the operator still finds the run log line,
        // and loading must not stop over it.
        if (writeAlarmMail(notice.modulePath.c_str(), notice.text) != 0)
            RUN_LOG(LOG_ERROR, kLogSource, "writeAlarmMail fail");
    }
    return result;
}

int checkOneDate(const char* dayDirectory, AlarmNotice& notice)
{
    int result = 0;
    for (const char* t = kLogTypes; *t; ++t) {
        char typeDirectory[platform::kPathBufferSize];
        if (!formatTypeDirectory(typeDirectory, dayDirectory, *t)) {
            RUN_LOG(LOG_ERROR, kLogSource, "snprint fail");
            return -1;
        }
        if (!platform::isDirectory(typeDirectory))
            continue;
        int rc = checkOneType(typeDirectory, notice);
        if (rc == -1) {
            RUN_LOG(LOG_ERROR, kLogSource, "checkOneType %s fail", typeDirectory);
            return -1;
        }
        if (rc == 1)
            result = 1;
    }
    return result;
}

int checkCompletion(const char* deviceDirectory, AlarmNotice& notice)
{
    std::vector<int> dates;
    if (getAllDates(deviceDirectory, dates) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "getAllDates fail");
        return -1;
    }
    int result = 0;
    for (size_t k = 0; k < dates.size() && k < kDaysChecked; ++k) {
        char day[platform::kPathBufferSize];
        // Reads the list from its end backwards: with ten dates only the last eight, from the
        // tenth down to the third, are checked.
        if (!formatDayDirectory(day, deviceDirectory, dates[dates.size() - 1 - k])) {
            RUN_LOG(LOG_ERROR, kLogSource, "snprint fail");
            return -1;
        }
        // A failure in any day stops this device at once with -1; a gap only sets the result and
        // the walk goes on.
        int rc = checkOneDate(day, notice);
        if (rc == -1) {
            RUN_LOG(LOG_ERROR, kLogSource, "checkOneDate %s fail", day);
            return -1;
        }
        if (rc == 1)
            result = 1;
    }
    return result;
}

int CheckDatFileCompletion(const CompletionCheckPaths& paths)
{
    RUN_LOG(LOG_DETAIL, kActionSource, "------------CheckDatFileCompletion-----------------");
    CHxAccountFile accounts(paths.listPath);
    // A list that cannot be read gives 3; an empty list has nothing to check and gives 0.
    switch (loadAccountList(accounts, kActionSource)) {
    case AccountListLoad::Failed: return 3;
    case AccountListLoad::Empty: return 0;
    case AccountListLoad::Loaded: break;
    }
    AlarmNotice notice;
    notice.modulePath = paths.modulePath;
    for (const AccountRecord& record : accounts.records()) {
        std::string database;
        // Names that are empty or refused are skipped, since the name becomes a part of the
        // account's path.
        if (accountNameOf(record, database) != AccountNameStatus::Usable)
            continue;
        RUN_LOG(LOG_DETAIL, kActionSource, "check database %s", database.c_str());
        char accountDirectory[platform::kPathBufferSize];
        if (!platform::formatPath(accountDirectory, "%s\\%s\\%s", paths.dataRoot.c_str(), kLogDataDirectory,
                                  database.c_str())) {
            RUN_LOG(LOG_ERROR, kActionSource, "snprintf fail");
            continue;
        }
        std::vector<std::string> devices;
        if (getDeviceIDByAccount(accountDirectory, devices) != 0) {
            RUN_LOG(LOG_ERROR, kActionSource, "getDeviceIDByAccount %s fail", accountDirectory);
            continue;
        }
        if (devices.empty()) {
            RUN_LOG(LOG_DETAIL, kActionSource, "not find any devid in account %s", database.c_str());
            continue;
        }
        for (const auto& device : devices) {
            char deviceDirectory[platform::kPathBufferSize];
            if (!platform::formatPath(deviceDirectory, "%s\\%s\\%s\\%s", paths.dataRoot.c_str(), kLogDataDirectory,
                                      database.c_str(), device.c_str())) {
                RUN_LOG(LOG_ERROR, kActionSource, "snprintf fail");
                continue;
            }
            RUN_LOG(LOG_DETAIL, kActionSource, "check %s %s %s", database.c_str(), device.c_str(), deviceDirectory);
            // One device that cannot be checked must not keep the others unchecked, nor end the
            // loader's run.
            if (checkCompletion(deviceDirectory, notice) == -1)
                RUN_LOG(LOG_ERROR, kActionSource, "checkCompletion %s fail", deviceDirectory);
        }
    }
    return 0;
}
