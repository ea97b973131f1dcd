// Walks over the log store tree for the loader's driver: new days, next day, devices, bytes left.
#include "bulkfeed/reader/loader_walks.h"

#include <cstdlib>
#include <cstring>

#include "bulkfeed/reader/loader_reader.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/result_codes.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
// Same source name as the reader's own messages, so driver walks and reader steps log under one
// name.
const char* const kLogSource = "loaderreader";
}

using namespace logstore;

// dates is cleared before anything else, so every result but 0 leaves it empty. The days are tried
// in the order getAllDates gives them, and the first one for which getOldestDay reports 1 cuts the
// list. For example, with days [d1, d2, d3] and 1 first at d2, dates becomes [d2, d3].
int getNewLogDates(const char* deviceDirectory, std::vector<int>& dates)
{
    dates.clear();
    if (!deviceDirectory) {
        RUN_LOG(LOG_ERROR, kLogSource, "param invalid");
        return 3;
    }
    std::vector<int> days;
    if (getAllDates(deviceDirectory, days) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "getAllDates %s fail", deviceDirectory);
        return 3;
    }
    if (days.empty())
        return 2;
    for (size_t i = 0; i < days.size(); ++i) {
        char day[platform::kPathBufferSize];
        if (!formatDayDirectory(day, deviceDirectory, days[i])) {
            RUN_LOG(LOG_ERROR, kLogSource, "SNPRINTF fail");
            return 3;
        }
        int date = 0;
        // Only kOtherFailure stops the walk; any result other than 1 just moves on to the next
        // day.
        int rc = getOldestDay(kLoaderReader, day, date);
        if (rc == kOtherFailure) {
            RUN_LOG(LOG_ERROR, kLogSource, "getOldestDay %s fail", day);
            return 3;
        }
        if (rc == 1) {
            dates.assign(days.begin() + long(i), days.end());
            return 0;
        }
    }
    // Reached only when no day reported 1.
    return -1;
}

// The path is cut at its last separator to get the day directory, and that is cut again to get the
// device directory. For "acc/dev/D/X" that gives day "acc/dev/D" and device "acc/dev". A day with
// no separator uses "." as its device. The current date is atoi of the first kDayNameLength
// characters of the day name.
int getNextDate(const LoaderReader& reader, int& date)
{
    const std::string& path = reader.path();
    size_t typeCut = path.find_last_of("/\\");
    if (path.empty() || typeCut == std::string::npos) {
        RUN_LOG(LOG_ERROR, kLogSource, "param invalid");
        return 3;
    }
    std::string day = path.substr(0, typeCut);
    size_t dayCut = day.find_last_of("/\\");
    std::string device = dayCut == std::string::npos ? std::string(".") : day.substr(0, dayCut);
    int current = std::atoi(day.substr(dayCut == std::string::npos ? 0 : dayCut + 1, kDayNameLength).c_str());

    char pattern[platform::kPathBufferSize];
    if (!platform::formatPath(pattern, "%s/*", device.c_str())) {
        RUN_LOG(LOG_ERROR, kLogSource, "SNPRINTF fail");
        return 3;
    }
    std::vector<platform::DirEntry> entries;
    if (platform::listDirectory(pattern, entries) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "open dir fail %s", pattern);
        return kOpenDirFailed;
    }
    // next stays 0 until a candidate is found. Each directory whose name is a day name and parses
    // above current replaces next when it is smaller, so the smallest later day wins whatever
    // order the listing has.
    int next = 0;
    for (const auto& entry : entries) {
        if (!entry.isDirectory || !isDayName(entry.name.c_str()))
            continue;
        int value = std::atoi(entry.name.c_str());
        if (value > current && (next == 0 || value < next))
            next = value;
    }
    if (next == 0)
        return -1;
    date = next;
    RUN_LOG(LOG_DETAIL, kLogSource, "next date %d", date);
    return 0;
}

// ids is not cleared, so repeated calls keep adding to what is already there.
int getDeviceIDByAccount(const char* accountDirectory, std::vector<std::string>& ids)
{
    if (!accountDirectory) {
        RUN_LOG(LOG_ERROR, kLogSource, "param invalid");
        return 3;
    }
    char pattern[platform::kPathBufferSize];
    if (!platform::formatPath(pattern, "%s/*", accountDirectory)) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
        return 3;
    }
    std::vector<platform::DirEntry> entries;
    // A listing failure is only logged at info level and counts as success with nothing added.
    if (platform::listDirectory(pattern, entries) != 0) {
        RUN_LOG(LOG_INFO, kLogSource, "open dir fail %s", pattern);
        return 0;
    }
    const size_t prefixLength = std::strlen(kDevicePrefix);
    for (const auto& entry : entries)
        if (entry.isDirectory && entry.name.compare(0, prefixLength, kDevicePrefix) == 0)
            ids.push_back(entry.name);
    return 0;
}

// *size is set to 0 only after the day directory is confirmed. Before that it is left untouched,
// and on a failure inside the loop it holds the sum of the types already counted.
int getLeftSize(const char* dayDirectory, uint64_t* size)
{
    if (!dayDirectory || !size) {
        RUN_LOG(LOG_ERROR, kLogSource, "param invalid");
        return kInvalidArgument;
    }
    char day[platform::kPathBufferSize];
    if (!platform::formatPath(day, "%s", dayDirectory) || !platform::isDirectory(day)) {
        RUN_LOG(LOG_ERROR, kLogSource, "getLeftSize %s not exist", dayDirectory);
        return kOtherFailure;
    }
    *size = 0;
    // kLogTypes is walked as a zero-terminated string of type letters. A type whose directory does
    // not exist adds nothing and is not an error.
    for (const char* t = kLogTypes; *t; ++t) {
        char typeDirectory[platform::kPathBufferSize];
        if (!formatTypeDirectory(typeDirectory, day, *t)) {
            RUN_LOG(LOG_ERROR, kLogSource, "getLeftSize fail, %s, %c", day, *t);
            return kPathTooLong;
        }
        if (!platform::isDirectory(typeDirectory))
            continue;
        uint64_t left = 0;
        int rc = getLeftSizeOfType(kLoaderReader, day, *t, left);
        if (rc != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "getLeftSize fail, %s, %c", day, *t);
            return rc;
        }
        *size += left;
    }
    RUN_LOG(LOG_DETAIL, kLogSource, "%s left size %llu", day, static_cast<unsigned long long>(*size));
    return 0;
}
