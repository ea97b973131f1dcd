// Read-status files: where each reader keeps its position per day and log type.
#include <cerrno>
#include <cstring>
#include <string>

#include "common/logstore/crc.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
// Source tag passed to every RUN_LOG call in this file.
const char* const kLogSource = "logreaderutility";
}

using namespace logstore;

namespace {

// Lays out the 12-byte body as fileid, offset, recordid, little-endian. saveStatus prefixes it
// with the CRC-32 of these bytes, and readFileStatus decodes the same order.
void encodeStatusBody(unsigned char* body, const FileStatus& status)
{
    encodeU32(body, status.fileid);
    encodeU32(body + 4, status.offset);
    encodeU32(body + 8, status.recordid);
}

}  // namespace

// Builds the status file path of a reader and log type letter under a day directory into buf,
// returning 0 or kPathTooLong.
int getStatusFileName(const char* readerName, char type, const char* dayDirectory, char* buf)
{
    if (!readerName || !dayDirectory || !buf)
        return kInvalidArgument;
    if (!formatStatusFilePath(buf, dayDirectory, readerName, type)) {
        RUN_LOG(LOG_ERROR, kLogSource, "SNPRINTF fail errno %d", errno);
        return kPathTooLong;
    }
    return 0;
}

// Makes sure the day's read_status directory exists; an existing directory gives 0, since
// createDirs returns early when the whole path is already there.
int createReadStatusIfNotExist(const char* dayDirectory)
{
    if (!dayDirectory)
        return kInvalidArgument;
    char path[platform::kPathBufferSize];
    if (!formatStatusDirectory(path, dayDirectory)) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
        return kPathTooLong;
    }
    return createDirs(path);
}

int createDirs(const char* path)
{
    if (!path)
        return kInvalidArgument;
    // Copying through formatPath bounds the length and turns "\\" into "/".
    char buf[platform::kPathBufferSize];
    if (!copyStorePath(path, buf))
        return kPathTooLong;
    // An empty path, or one that already exists, needs nothing.
    if (buf[0] == '\0' || platform::fileExists(buf))
        return 0;
    // Each prefix ending just before a '/' is created in turn if absent. The scan starts at index
    // 1 so a leading '/' never yields an empty prefix; for example "a/b/" creates "a" and then
    // "a/b".
    for (size_t i = 1; buf[i] != '\0'; ++i) {
        if (buf[i] != '/')
            continue;
        std::string prefix(buf, i);
        if (!platform::fileExists(prefix) && !platform::makeDirectories(prefix))
            return kOtherFailure;
    }
    return 0;
}

// Reads 4 CRC bytes, then the 12-byte body, and accepts them only when the CRC-32 of the body
// matches. status is written only on success, so on any error the caller's values stay as they
// were. A missing file gives kStatusMissing, distinct from a short or corrupt one.
int readFileStatus(const char* statusPath, FileStatus& status)
{
    if (!statusPath)
        return kInvalidArgument;
    char path[platform::kPathBufferSize];
    if (!copyStorePath(statusPath, path))
        return kPathTooLong;
    if (!platform::fileExists(path))
        return kStatusMissing;
    FILE* file = platform::openFile(path, "rb+");
    if (!file) {
        RUN_LOG(LOG_ERROR, kLogSource, "fopen %s fail errno %d", path, errno);
        return kOpenFailed;
    }
    unsigned char crcBytes[4];
    unsigned char body[kStatusBodySize];
    bool shortRead = false;
    if (fread(crcBytes, 1, sizeof crcBytes, file) < sizeof crcBytes) {
        RUN_LOG(LOG_ERROR, kLogSource, "read crc fail %s, errno %d", path, errno);
        shortRead = true;
    } else if (fread(body, 1, sizeof body, file) < sizeof body) {
        RUN_LOG(LOG_ERROR, kLogSource, "read file status fail %s, errno %d", path, errno);
        shortRead = true;
    }
    // A short read still closes the file; a failing close takes precedence over the read error in
    // the return code.
    if (shortRead) {
        if (fclose(file) != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "fclose fail errno %d", errno);
            return kCloseFailed;
        }
        return kOtherFailure;
    }
    if (fclose(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "fclose fail errno = %d", errno);
        return kCloseFailed;
    }
    // The CRC is checked only after closing, so the file is closed on this path too.
    if (sharedCrc().compute(body, sizeof body) != decodeU32(crcBytes)) {
        RUN_LOG(LOG_ERROR, kLogSource, "%s crc not match", path);
        return kCrcOrWriteFailed;
    }
    status.fileid = decodeU32(body);
    status.offset = decodeU32(body + 4);
    status.recordid = decodeU32(body + 8);
    RUN_LOG(LOG_DETAIL, kLogSource, "read %s fileid %u, offset %u, recordid %u", path, status.fileid, status.offset,
          status.recordid);
    return 0;
}

// After every step either the previous status file (under its name or as path_bak) or the new
// one is complete on disk; a crash can leave path_tmp or path_bak behind, which the next save
// overwrites or removes.
int saveStatus(const char* statusPath, const FileStatus& status)
{
    if (!statusPath)
        return kInvalidArgument;
    char path[platform::kPathBufferSize];
    if (!copyStorePath(statusPath, path))
        return kPathTooLong;
    char tmpPath[platform::kPathBufferSize];
    char bakPath[platform::kPathBufferSize];
    if (!platform::formatPath(tmpPath, "%s_tmp", path) || !platform::formatPath(bakPath, "%s_bak", path)) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
        return kPathTooLong;
    }

    // The new status goes to path_tmp first, so path itself is never seen half written.
    FILE* file = platform::openFile(tmpPath, "wb+");
    if (!file) {
        RUN_LOG(LOG_ERROR, kLogSource, "open %s fail, errno %d", tmpPath, errno);
        return kOpenFailed;
    }
    unsigned char bytes[kStatusFileSize];
    encodeStatusBody(bytes + 4, status);
    encodeU32(bytes, sharedCrc().compute(bytes + 4, kStatusBodySize));
    if (fwrite(bytes, 1, 4, file) < 4 || fwrite(bytes + 4, 1, kStatusBodySize, file) < kStatusBodySize) {
        RUN_LOG(LOG_ERROR, kLogSource, "fwrite %s fail errno %d", tmpPath, errno);
        if (fclose(file) != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "fclose %s fail errno %d", tmpPath, errno);
            return kCloseFailed;
        }
        return kCrcOrWriteFailed;
    }
    // The stdio buffer is drained with fflush before commitToDisk so the commit covers all 16
    // bytes. Either failure closes the file and returns kCommitFailed without touching path.
    if (fflush(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "fflush %s fail errno %d", tmpPath, errno);
        fclose(file);
        return kCommitFailed;
    }
    if (platform::commitToDisk(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "_commit %s fail errno %d", tmpPath, errno);
        fclose(file);
        return kCommitFailed;
    }
    if (fclose(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "fclose %s fail errno %d", tmpPath, errno);
        return kCloseFailed;
    }

    // A backup left by an earlier crash is removed first so the link below can take the name
    // path_bak.
    if (platform::fileExists(bakPath) && platform::removeFile(bakPath) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "unlink %s fail errno %d", bakPath, errno);
        return kUnlinkFailed;
    }
    // The old status is kept as the backup under a second name rather than moved away, and the
    // new one replaces it in one atomic rename: a crash at any point leaves a complete status
    // file at its own path, so a type is never read again from its first file.
    if (platform::fileExists(path) && platform::linkFile(path, bakPath) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "rename %s to %s fail, errno %d", path, bakPath, errno);
        return kRenameFailed;
    }
    // Puts the new status under path; path_bak still holds the old contents until it is removed
    // below.
    if (platform::renameFile(tmpPath, path) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "rename %s to %s fail errno %d", tmpPath, path, errno);
        return kRenameFailed;
    }
    // The directory holding path is committed so the rename itself is durable:
    // "d/read_status/loader_A" gives "d/read_status", and a path without '/' gives ".".
    std::string directory(path);
    size_t cut = directory.find_last_of('/');
    platform::commitDirectory(cut == std::string::npos ? "." : directory.substr(0, cut));
    // The backup is removed only after the new file is in place and its directory committed.
    if (platform::fileExists(bakPath) && platform::removeFile(bakPath) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "unlink %s fail errno %d", bakPath, errno);
        return kUnlinkFailed;
    }
    RUN_LOG(LOG_DETAIL, kLogSource, "save %s fileid %u, offset:%u, recordid %u", path, status.fileid, status.offset,
          status.recordid);
    return 0;
}

// Joins directory and name with '/' and saves through saveStatus, so the same tmp, backup and
// rename steps apply.
int saveStatusFile(const char* directory, const char* name, const FileStatus& status)
{
    if (!directory || !name)
        return kInvalidArgument;
    char path[platform::kPathBufferSize];
    if (!platform::formatPath(path, "%s/%s", directory, name)) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
        return kPathTooLong;
    }
    return saveStatus(path, status);
}
