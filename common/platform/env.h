#pragma once
// The replaceable part of the door to the operating system: the clocks, sleeping, opening files,
// forcing written data to disk, renaming, free disk space, reading directories and ending the
// process. Everything the
// programs take from the system that a test must steer goes through the installed Env; the
// default one calls the system. A test derives from Env, overrides what it steers (a fixed clock,
// a file that fails to open, a commit that is recorded) and installs it with ScopedEnv.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/platform/directory.h"

namespace platform {

struct DiskSpace {
    uint64_t availableToCaller = 0;  // bytes an unprivileged writer may still use
    uint64_t total = 0;
    uint64_t totalFree = 0;
};

class Env {
public:
    virtual ~Env() = default;

    // Seconds since 1970 (the wall clock: stamps, days, file ages).
    virtual time_t now();
    // Milliseconds of a clock that never goes back (intervals and time limits).
    virtual int64_t monotonicMs();
    virtual void sleepMs(unsigned milliseconds);

    // fopen: the stream, or null with errno set.
    virtual FILE* openFile(const char* path, const char* mode);
    // Flushes the stream and forces the file's written data to disk: 0, or -1 with errno set.
    virtual int commitToDisk(FILE* file);
    // rename: 0, or -1 with errno set.
    virtual int renameFile(const char* from, const char* to);
    virtual bool queryDiskSpace(const std::string& path, DiskSpace& space);
    // Every entry of directory ("." and ".." included), in the order the system lists them:
    // 0, or -1 with errno set when it cannot be opened. errors tells of a listing that stopped
    // early and of a close that failed.
    virtual int readDirectory(const std::string& directory, std::vector<DirEntry>& entries, DirectoryErrors& errors);

    // Ends the process with status after flushing the standard error stream. Only a test's
    // replacement returns; callers then go on with their own failure result.
    virtual void exitProcess(int status);

    // A named point where a crash must lose nothing (between a load and the removal of its file,
    // between a table's status reset and its drop, ...). The system's environment does nothing;
    // a crash test's environment ends the process there.
    virtual void crashPoint(const char* name);
};

// The installed environment (the system's unless a test installed its own).
Env& env();
Env& systemEnv();

// crashPoint of the installed environment.
void crashPoint(const char* name);

// Installs env for the life of the object and puts the previous one back afterwards.
class ScopedEnv {
public:
    explicit ScopedEnv(Env& env);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    Env* m_previous;
};

}  // namespace platform
