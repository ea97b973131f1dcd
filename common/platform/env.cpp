/*
 * Implements the system Env on POSIX calls and keeps the process-wide pointer to the installed
 * Env. env returns the installed Env, or the static system one when none is installed. ScopedEnv
 * swaps the pointer atomically and restores the previous Env when destroyed, so nested installs
 * unwind in reverse order.
 */
#include "common/platform/env.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

time_t Env::now() { return time(nullptr); }

int64_t Env::monotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated, not rounded: 1.9999 ms counts as 1 ms.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Env::sleepMs(unsigned milliseconds)
{
    // The delay is split into whole seconds and nanoseconds: 2500 ms becomes 2 s and 500000000 ns.
    struct timespec left = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // An interrupted sleep resumes with the remaining time, which nanosleep wrote back into left.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

FILE* Env::openFile(const char* path, const char* mode) { return fopen(path, mode); }

int Env::commitToDisk(FILE* file)
{
    // fflush only moves stdio's buffer to the kernel; fsync then forces the data to the device.
    if (fflush(file) != 0)
        return -1;
    return fsync(fileno(file));
}

int Env::renameFile(const char* from, const char* to) { return rename(from, to); }

bool Env::queryDiskSpace(const std::string& path, DiskSpace& space)
{
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return false;
    // Block counts are widened to 64 bits before they are multiplied by the fragment size.
    space.availableToCaller = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    space.total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    space.totalFree = uint64_t(vfs.f_bfree) * vfs.f_frsize;
    return true;
}

int Env::readDirectory(const std::string& directory, std::vector<DirEntry>& entries, DirectoryErrors& errors)
{
    entries.clear();
    errors = DirectoryErrors{};
    DIR* d = opendir(directory.c_str());
    if (!d)
        return -1;
    for (;;) {
        // errno is cleared before each readdir because a null return means either the end or an
        // error, and only errno tells them apart.
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            errors.readError = errno;  // 0 at the end of the listing
            break;
        }
        DirEntry entry{e->d_name, false};
        if (e->d_type == DT_DIR) {
            entry.isDirectory = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            entry.isDirectory = isDirectory(directory + "/" + e->d_name);
        }
        entries.push_back(std::move(entry));
    }
    if (closedir(d) != 0)
        errors.closeError = errno;
    return 0;
}

void Env::exitProcess(int status)
{
    fflush(stderr);
    std::exit(status);
}

void Env::crashPoint(const char*) {}

namespace {
// Read by every thread (the stop-signal thread writes run-log lines); changed only by tests.
std::atomic<Env*> g_env{nullptr};
}  // namespace

// The function-local static is constructed on first call, so env works before other globals are
// initialised.
Env& systemEnv()
{
    static Env system;
    return system;
}

Env& env()
{
    Env* installed = g_env.load();
    return installed ? *installed : systemEnv();
}

void crashPoint(const char* name) { env().crashPoint(name); }

ScopedEnv::ScopedEnv(Env& env) : m_previous(g_env.exchange(&env)) {}

ScopedEnv::~ScopedEnv() { g_env.store(m_previous); }

}  // namespace platform
