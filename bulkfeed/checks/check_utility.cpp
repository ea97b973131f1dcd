/*
 * Answers two questions about the data store from directory times and file sizes only: which
 * recent days have type directories whose file directories changed lately, and whether every
 * device has a first data file of some size for a day and type. getAllDatesFromDevid steps back
 * over calendar days and asks isNeedToCheckFileOrDir about each existing type directory;
 * allDevicesHaveData stands alone.
 */
#include "bulkfeed/checks/check_utility.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include "common/logstore/log_store_format.h"
#include "common/logstore/store_paths.h"
#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {

const char* const kLogSource = "checkutility";

constexpr int kDaysLookedBack = 365;
constexpr int64_t kSecondsPerDay = 86400;
// allDevicesHaveData's paths are built in buffers of this size.
constexpr size_t kDevicePathSize = 260;
// The smallest first data file that holds more than its header's beginning.
constexpr uint64_t kMinimalFirstFile = 16;

}  // namespace

int isNeedToCheckFileOrDir(const char* typeDirectory, int interval)
{
    time_t latest = 0;
    bool any = false;
    // File directories are numbered from 0 and the walk stops at the first absent one; the bound
    // keeps n times kFilesPerDir from passing UINT32_MAX.
    for (uint32_t n = 0; n < UINT32_MAX / logstore::kFilesPerDir; ++n) {
        char path[platform::kPathBufferSize];
        if (!logstore::formatFileDirectory(path, typeDirectory, n)) {
            RUN_LOG(LOG_ERROR, kLogSource, "_snprintf fail, errno %d", errno);
            return -1;
        }
        if (!platform::fileExists(path))
            break;
        time_t mtime = 0;
        if (!platform::modificationTime(path, mtime)) {
            RUN_LOG(LOG_ERROR, kLogSource, "stat %s fail, errno %d", path, errno);
            return -1;
        }
        // The newest modification time over all file directories decides the answer.
        if (!any || mtime > latest)
            latest = mtime;
        any = true;
    }
    if (!any)
        return 0;
    // Worked in 64 bits so interval times 86400 cannot overflow: with interval 3 the limit is
    // 259200 seconds, and a directory changed 50 hours (180000 seconds) ago returns 1 and logs
    // "diff 50h". A time in the future gives a negative diff and also counts as recent.
    const int64_t diff = int64_t(platform::now()) - int64_t(latest);
    if (diff < int64_t(interval) * kSecondsPerDay) {
        RUN_LOG(LOG_DETAIL, kLogSource, "%s diff %dh", typeDirectory, int(diff / 3600));
        return 1;
    }
    return 0;
}

int getAllDatesFromDevid(std::vector<int>& dates, const char* deviceDirectory, int interval)
{
    using namespace std::chrono;
    dates.clear();
    // Days are counted on the calendar of the local date: a day of 23 or 25 hours must not make
    // a date appear twice or be passed over.
    const struct tm now = platform::localTime(platform::now());
    const sys_days today = year_month_day{year{now.tm_year + 1900}, month{unsigned(now.tm_mon + 1)},
                                          day{unsigned(now.tm_mday)}};
    for (int back = 1; back <= kDaysLookedBack; ++back) {
        const year_month_day ymd{today - days{back}};
        // Dates are packed as year*10000 + month*100 + day; stepping back one day from month 3 day
        // 1 of year Y gives Y*10000 + 229 in a leap year and Y*10000 + 228 otherwise.
        const int date = int(ymd.year()) * 10000 + int(unsigned(ymd.month())) * 100 + int(unsigned(ymd.day()));
        for (const char* t = logstore::kLogTypes; *t; ++t) {
            char path[platform::kPathBufferSize];
            if (!platform::formatPath(path, "%s/%d/%c", deviceDirectory, date, *t)) {
                RUN_LOG(LOG_ERROR, kLogSource, "_snprintf fail, errno %d", errno);
                return -1;
            }
            if (!platform::isDirectory(path))
                continue;
            int rc = isNeedToCheckFileOrDir(path, interval);
            if (rc == -1) {
                RUN_LOG(LOG_ERROR, kLogSource, "isNeedToCheckFileOrDir %s interval:%d fail", path, interval);
                RUN_LOG(LOG_ERROR, kLogSource, "checkOneDate path:%s date:%d interval:%d fail", deviceDirectory, date,
                        interval);
                return -1;
            }
            // No break here: each qualifying type pushes the same date again, so callers see a
            // date once per recently changed type.
            if (rc == 1)
                dates.push_back(date);
        }
    }
    return 0;
}

bool allDevicesHaveData(const char* firstPart, const char* secondPart, const std::vector<std::string>& devices,
                        int date, char letter)
{
    for (const auto& device : devices) {
        char path[kDevicePathSize];
        if (!platform::formatPathN(path, sizeof path, "%s/%s/%s/%d/%c/0/0.dat", firstPart, secondPart, device.c_str(),
                                   date, letter)) {
            // A device whose file cannot even be named does not count as having data.
            RUN_LOG(LOG_ERROR, kLogSource, "_snprintf fail, errno %d", errno);
            return false;
        }
        uint64_t size = 0;
        if (!platform::fileSize(path, size)) {
            RUN_LOG(LOG_ERROR, kLogSource, "stat %s fail, errno %d", path, errno);
            return false;
        }
        // A file under 16 bytes counts as no data; like a stat failure, such as a missing file, it
        // answers false at once without looking at the remaining devices.
        if (size < kMinimalFirstFile)
            return false;
    }
    return true;
}
