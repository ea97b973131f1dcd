// Walks over the days of a device: which days exist, which hold unread data, how much is unread.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/logstore/log_store_access.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char* const kLogSource = "logreaderutility";
}

using namespace logstore;

namespace {

// The position a reader resumes from, as getOldestDay and getLeftSizeOfType see it: a missing
// status file and one that cannot be read both mean "from the first file" (the reader itself
// falls back to the default position in both cases, so the data is still unread).
// Returns true when a readable status file gave the position.
bool resumePosition(const char* statusPath, FileStatus& status)
{
    int rc = readFileStatus(statusPath, status);
    if (rc == 0)
        return true;
    if (rc != kStatusMissing)
        RUN_LOG(LOG_ERROR, kLogSource, "readFileStatus fail %s", statusPath);
    status = FileStatus{};
    return false;
}

}  // namespace

int getLeftSizeOfType(const char* readerName, const char* dayDirectory, char type, uint64_t& size)
{
    if (!readerName || !dayDirectory)
        return kInvalidArgument;
    char statusPath[platform::kPathBufferSize];
    if (getStatusFileName(readerName, type, dayDirectory, statusPath) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "getStatusFileName fail %s, %c", readerName, type);
        return kOtherFailure;
    }
    size = 0;
    uint32_t next = 0;
    char path[platform::kPathBufferSize];
    FileStatus status;
    if (resumePosition(statusPath, status)) {
        if (!formatDataFilePath(path, dayDirectory, type, status.fileid)) {
            RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
            return kPathTooLong;
        }
        uint64_t fileSize = 0;
        if (getFileSize(path, fileSize) != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "getFileSize fail");
            return kOtherFailure;
        }
        // A status offset beyond the file's end counts as nothing left, never as a huge number.
        size += fileSize > status.offset ? fileSize - status.offset : 0;
        next = status.fileid + 1;
    }
    for (uint32_t n = next;; ++n) {
        if (!formatDataFilePath(path, dayDirectory, type, n)) {
            RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
            return kPathTooLong;
        }
        if (!platform::fileExists(path))
            return 0;
        uint64_t fileSize = 0;
        if (getFileSize(path, fileSize) != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "getFileSize fail");
            return kOtherFailure;
        }
        size += fileSize;
    }
}

int getOldestDay(const char* readerName, const char* dayDirectory, int& date)
{
    if (!readerName || !dayDirectory)
        return kInvalidArgument;
    char statusPath[platform::kPathBufferSize];
    char path[platform::kPathBufferSize];
    if (createReadStatusIfNotExist(dayDirectory) != 0) {
        formatStatusDirectory(path, dayDirectory);
        RUN_LOG(LOG_ERROR, kLogSource, "create dir %s fail", path);
        return kCreateDirFailed;
    }
    for (const char* t = kLogTypes; *t; ++t) {
        if (getStatusFileName(readerName, *t, dayDirectory, statusPath) != 0)
            return kPathTooLong;
        bool unread = false;
        FileStatus status;
        if (!platform::fileExists(statusPath) || !resumePosition(statusPath, status)) {
            if (!formatDataFilePath(path, dayDirectory, *t, 0))
                return kPathTooLong;
            unread = platform::fileExists(path);
        } else {
            if (!formatDataFilePath(path, dayDirectory, *t, status.fileid))
                return kPathTooLong;
            int rc = hasNewData(path, status);
            if (rc == -1) {
                RUN_LOG(LOG_ERROR, kLogSource, "hasNewData %s fail", path);
                return kOtherFailure;
            }
            if (rc == 1) {
                unread = true;
            } else {
                if (!formatDataFilePath(path, dayDirectory, *t, status.fileid + 1))
                    return kPathTooLong;
                unread = platform::fileExists(path);
            }
        }
        if (unread) {
            const char* cut = std::strrchr(dayDirectory, '/');
            const char* back = std::strrchr(dayDirectory, '\\');
            if (back && (!cut || back > cut))
                cut = back;
            date = std::atoi(cut ? cut + 1 : dayDirectory);
            return 1;
        }
    }
    return 0;
}

bool isDayName(const char* name)
{
    return name && std::strlen(name) == kDayNameLength && std::atoi(name) > kDayLowerBound;
}

int getAllDates(const char* directory, std::vector<int>& dates)
{
    dates.clear();
    if (!directory)
        return kInvalidArgument;
    char pattern[platform::kPathBufferSize];
    if (!platform::formatPath(pattern, "%s/*", directory)) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
        return kPathTooLong;
    }
    std::vector<platform::DirEntry> entries;
    platform::DirectoryErrors errors;
    if (platform::listDirectory(pattern, entries, &errors) != 0) {
        RUN_LOG(LOG_INFO, kLogSource, "open dir fail %s", pattern);
        return 0;
    }
    for (const auto& entry : entries)
        if (entry.isDirectory && isDayName(entry.name.c_str()))
            dates.push_back(std::atoi(entry.name.c_str()));
    std::sort(dates.begin(), dates.end());
    // The days read before a failure stay listed; the result tells that the list may be short.
    int result = 0;
    if (errors.readError != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "FindNextFile error %d", errors.readError);
        result = kOtherFailure;
    }
    if (errors.closeError != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "FindClose %s fail, errno %d", pattern, errors.closeError);
        result = kOtherFailure;
    }
    return result;
}
