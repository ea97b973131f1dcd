// lsdump --status: read positions of both readers and the loader's unread bytes, per log type.
#include <cstdio>

#include "common/logstore/log_store_access.h"
#include "common/platform/directory.h"
#include "common/platform/path.h"
#include "tools/lsdump/lsdump.h"

namespace {

// "fileid,offset,recordid", "none", or "damaged" (then *bad is set and stderr says why).
std::string position(const char* reader, char type, const std::string& day, bool& bad)
{
    // The status path is built into a fixed buffer. If it does not fit, the cell shows "?" and the
    // run is marked bad.
    char path[platform::kPathBufferSize];
    if (getStatusFileName(reader, type, day.c_str(), path) != 0) {
        fprintf(stderr, "lsdump: %s: path of the %s status file is too long\n", day.c_str(), reader);
        bad = true;
        return "?";
    }
    FileStatus status;
    int rc = readFileStatus(path, status);
    // A missing status file means the reader has not started, so it shows "none" and is not
    // counted as damage.
    if (rc == logstore::kStatusMissing)
        return "none";
    if (rc != 0) {
        // Return codes other than the CRC and open failures are all reported as a file shorter
        // than 16 bytes.
        const char* why = rc == logstore::kCrcOrWriteFailed ? "CRC mismatch"
                          : rc == logstore::kOpenFailed     ? "cannot be opened"
                                                            : "shorter than 16 bytes";
        fprintf(stderr, "lsdump: %s: %s\n", path, why);
        bad = true;
        return "damaged";
    }
    return std::to_string(status.fileid) + "," + std::to_string(status.offset) + "," +
           std::to_string(status.recordid);
}

}  // namespace

int dumpStatus(const std::string& dayDirectory)
{
    if (!platform::isDirectory(dayDirectory)) {
        fprintf(stderr, "lsdump: %s is not a directory\n", dayDirectory.c_str());
        return 2;
    }
    bool bad = false;
    printf("type\tloader\tmidtable\tloader_unread_bytes\n");
    // Walks kLogTypes up to its terminating NUL. A failure in any cell marks the run bad, but the
    // row is still printed.
    for (const char* t = logstore::kLogTypes; *t; ++t) {
        std::string loader = position(logstore::kLoaderReader, *t, dayDirectory, bad);
        std::string midtable = position(logstore::kMidtableReader, *t, dayDirectory, bad);
        uint64_t left = 0;
        std::string unread = "?";
        if (getLeftSizeOfType(logstore::kLoaderReader, dayDirectory.c_str(), *t, left) == 0)
            unread = std::to_string(left);
        else {
            fprintf(stderr, "lsdump: %s: cannot count the unread bytes of type %c\n", dayDirectory.c_str(), *t);
            bad = true;
        }
        printf("%c\t%s\t%s\t%s\n", *t, loader.c_str(), midtable.c_str(), unread.c_str());
    }
    return bad ? 1 : 0;
}
