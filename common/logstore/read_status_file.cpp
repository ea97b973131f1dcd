// Read-status files: where each reader keeps its position per day and log type.
#include <cerrno>
#include <cstring>
#include <string>

#include "common/logstore/crc.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

#define LSLOG(level, ...) SHARED_LOG((level), "logreaderutility", __VA_ARGS__)

using namespace logstore;

namespace {

void encodeStatusBody(unsigned char* body, const FileStatus& status)
{
    encodeU32(body, status.fileid);
    encodeU32(body + 4, status.offset);
    encodeU32(body + 8, status.recordid);
}

}  // namespace

int getStatusFileName(const char* readerName, char type, const char* dayDirectory, char* buf)
{
    if (!readerName || !dayDirectory || !buf)
        return kMissingArgument;
    if (!platform::formatPath(buf, "%s/%s/%s_%c", dayDirectory, kStatusDirectory, readerName, type)) {
        LSLOG(LOG_ERROR, "SNPRINTF fail errno %d", errno);
        return kPathTooLong;
    }
    return 0;
}

int createReadStatusIfNotExist(const char* dayDirectory)
{
    if (!dayDirectory)
        return kMissingArgument;
    char path[platform::kPathBufferSize];
    if (!platform::formatPath(path, "%s/%s/", dayDirectory, kStatusDirectory)) {
        LSLOG(LOG_ERROR, "snprintf fail");
        return kPathTooLong;
    }
    return createDirs(path);
}

int createDirs(const char* path)
{
    if (!path)
        return kMissingArgument;
    // Copying through formatPath bounds the length and turns "\\" into "/".
    char buf[platform::kPathBufferSize];
    if (!copyStorePath(path, buf))
        return kPathTooLong;
    if (buf[0] == '\0' || platform::fileExists(buf))
        return 0;
    for (size_t i = 1; buf[i] != '\0'; ++i) {
        if (buf[i] != '/')
            continue;
        std::string prefix(buf, i);
        if (!platform::fileExists(prefix) && !platform::makeDirectories(prefix))
            return kOtherFailure;
    }
    return 0;
}

int readFileStatus(const char* statusPath, FileStatus& status)
{
    if (!statusPath)
        return kMissingArgument;
    char path[platform::kPathBufferSize];
    if (!copyStorePath(statusPath, path))
        return kPathTooLong;
    if (!platform::fileExists(path))
        return kStatusMissing;
    FILE* file = fopen(path, "rb+");
    if (!file) {
        LSLOG(LOG_ERROR, "fopen %s fail errno %d", path, errno);
        return kOpenFailed;
    }
    unsigned char crcBytes[4];
    unsigned char body[kStatusBodySize];
    bool shortRead = false;
    if (fread(crcBytes, 1, sizeof crcBytes, file) < sizeof crcBytes) {
        LSLOG(LOG_ERROR, "read crc fail %s, errno %d", path, errno);
        shortRead = true;
    } else if (fread(body, 1, sizeof body, file) < sizeof body) {
        LSLOG(LOG_ERROR, "read file status fail %s, errno %d", path, errno);
        shortRead = true;
    }
    if (shortRead) {
        if (fclose(file) != 0) {
            LSLOG(LOG_ERROR, "fclose fail errno %d", errno);
            return kCloseFailed;
        }
        return kOtherFailure;
    }
    if (fclose(file) != 0) {
        LSLOG(LOG_ERROR, "fclose fail errno = %d", errno);
        return kCloseFailed;
    }
    if (sharedCrc().compute(body, sizeof body) != decodeU32(crcBytes)) {
        LSLOG(LOG_ERROR, "%s crc not match", path);
        return kCrcOrWriteFailed;
    }
    status.fileid = decodeU32(body);
    status.offset = decodeU32(body + 4);
    status.recordid = decodeU32(body + 8);
    LSLOG(LOG_DETAIL, "read %s fileid %u, offset %u, recordid %u", path, status.fileid, status.offset,
          status.recordid);
    return 0;
}

// After every step either the previous status file (under its name or as path_bak) or the new
// one is complete on disk; a crash can leave path_tmp or path_bak behind, which the next save
// overwrites or removes.
int saveStatus(const char* statusPath, const FileStatus& status)
{
    if (!statusPath)
        return kMissingArgument;
    char path[platform::kPathBufferSize];
    if (!copyStorePath(statusPath, path))
        return kPathTooLong;
    char tmpPath[platform::kPathBufferSize];
    char bakPath[platform::kPathBufferSize];
    if (!platform::formatPath(tmpPath, "%s_tmp", path) || !platform::formatPath(bakPath, "%s_bak", path)) {
        LSLOG(LOG_ERROR, "snprintf fail");
        return kPathTooLong;
    }

    FILE* file = fopen(tmpPath, "wb+");
    if (!file) {
        LSLOG(LOG_ERROR, "open %s fail, errno %d", tmpPath, errno);
        return kOpenFailed;
    }
    unsigned char bytes[kStatusFileSize];
    encodeStatusBody(bytes + 4, status);
    encodeU32(bytes, sharedCrc().compute(bytes + 4, kStatusBodySize));
    if (fwrite(bytes, 1, 4, file) < 4 || fwrite(bytes + 4, 1, kStatusBodySize, file) < kStatusBodySize) {
        LSLOG(LOG_ERROR, "fwrite %s fail errno %d", tmpPath, errno);
        if (fclose(file) != 0) {
            LSLOG(LOG_ERROR, "fclose %s fail errno %d", tmpPath, errno);
            return kCloseFailed;
        }
        return kCrcOrWriteFailed;
    }
    if (fflush(file) != 0) {
        LSLOG(LOG_ERROR, "fflush %s fail errno %d", tmpPath, errno);
        fclose(file);
        return kCommitFailed;
    }
    if (platform::commitToDisk(file) != 0) {
        LSLOG(LOG_ERROR, "_commit %s fail errno %d", tmpPath, errno);
        fclose(file);
        return kCommitFailed;
    }
    if (fclose(file) != 0) {
        LSLOG(LOG_ERROR, "fclose %s fail errno %d", tmpPath, errno);
        return kCloseFailed;
    }

    if (platform::fileExists(bakPath) && platform::removeFile(bakPath) != 0) {
        LSLOG(LOG_ERROR, "unlink %s fail errno %d", bakPath, errno);
        return kUnlinkFailed;
    }
    // The old status is kept as the backup under a second name rather than moved away, and the
    // new one replaces it in one atomic rename: a crash at any point leaves a complete status
    // file at its own path, so a type is never read again from its first file.
    if (platform::fileExists(path) && platform::linkFile(path, bakPath) != 0) {
        LSLOG(LOG_ERROR, "rename %s to %s fail, errno %d", path, bakPath, errno);
        return kRenameFailed;
    }
    if (platform::renameFile(tmpPath, path) != 0) {
        LSLOG(LOG_ERROR, "rename %s to %s fail errno %d", tmpPath, path, errno);
        return kRenameFailed;
    }
    std::string directory(path);
    size_t cut = directory.find_last_of('/');
    platform::commitDirectory(cut == std::string::npos ? "." : directory.substr(0, cut));
    if (platform::fileExists(bakPath) && platform::removeFile(bakPath) != 0) {
        LSLOG(LOG_ERROR, "unlink %s fail errno %d", bakPath, errno);
        return kUnlinkFailed;
    }
    LSLOG(LOG_DETAIL, "save %s fileid %u, offset:%u, recordid %u", path, status.fileid, status.offset,
          status.recordid);
    return 0;
}

int saveStatusFile(const char* directory, const char* name, const FileStatus& status)
{
    if (!directory || !name)
        return kMissingArgument;
    char path[platform::kPathBufferSize];
    if (!platform::formatPath(path, "%s/%s", directory, name)) {
        LSLOG(LOG_ERROR, "snprintf fail");
        return kPathTooLong;
    }
    return saveStatus(path, status);
}
