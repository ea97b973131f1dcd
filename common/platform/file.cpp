/*
 * Thin wrappers over POSIX calls for single files: existence, size and modification-time queries,
 * setting times, byte-range locking, copying, access checks, ownership adoption, removal, hard
 * links and directory syncs. Opening, committing to disk and renaming go to the environment
 * returned by env(); the other functions call the system directly. Failure comes back as false, -1
 * or an errno value, with errno left from the call that failed.
 */
#include "common/platform/file.h"

#include "common/platform/env.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FILE* openFile(const std::string& path, const char* mode) { return env().openFile(path.c_str(), mode); }

bool fileExists(const std::string& path)
{
    // F_OK tests existence only; a dangling symbolic link counts as absent because access follows
    // links.
    return access(path.c_str(), F_OK) == 0;
}

bool fileSize(const std::string& path, uint64_t& size)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    size = uint64_t(st.st_size);
    return true;
}

bool openFileSize(FILE* file, uint64_t& size)
{
    struct stat st;
    // fstat reports what the kernel holds, so bytes still in the stream's buffer are not counted
    // until it is flushed.
    if (fstat(fileno(file), &st) != 0)
        return false;
    size = uint64_t(st.st_size);
    return true;
}

bool modificationTime(const std::string& path, time_t& mtime)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    mtime = st.st_mtime;
    return true;
}

bool setModificationTime(const std::string& path, time_t mtime)
{
    // Both entries, access time then modification time, get the same whole-second value with zero
    // nanoseconds.
    struct timespec times[2];
    times[0].tv_sec = mtime;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int commitToDisk(FILE* file) { return env().commitToDisk(file); }

static int lockByteZero(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // The lock covers only byte 0, so it never conflicts with locks on other bytes of the file.
    lock.l_len = 1;
    int rc;
    do {
        // F_SETLKW waits for a conflicting lock to go; a signal that interrupts the wait gives
        // EINTR, and the call is repeated.
        rc = fcntl(fd, F_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int lockFirstByte(int fd) { return lockByteZero(fd, F_WRLCK); }
int unlockFirstByte(int fd) { return lockByteZero(fd, F_UNLCK); }

bool copyFile(const std::string& source, const std::string& target)
{
    std::error_code ec;
    if (std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec))
        return true;
    // copy_file can return false with no error code; EIO is set then, so a failed copy always
    // leaves errno nonzero.
    errno = ec ? ec.value() : EIO;  // system errors carry errno values on POSIX
    return false;
}

int accessError(const std::string& path, unsigned mode)
{
    int bits = 0;
    if (mode & kAccessRead)
        bits |= R_OK;
    if (mode & kAccessWrite)
        bits |= W_OK;
    if (mode & kAccessEnter)
        bits |= X_OK;
    // With no bits asked, F_OK checks only that the path exists; AT_EACCESS makes the check use
    // the effective user and group ids.
    if (faccessat(AT_FDCWD, path.c_str(), bits == 0 ? F_OK : bits, AT_EACCESS) == 0)
        return 0;
    return errno;
}

bool adoptDirectoryOwner(const std::string& file, unsigned mode)
{
    std::string directory = std::filesystem::path(file).parent_path().string();
    struct stat dir;
    // A bare file name has an empty parent path, so the current directory is examined instead.
    if (stat(directory.empty() ? "." : directory.c_str(), &dir) != 0)
        return false;
    if (geteuid() == 0) {
        if (chown(file.c_str(), dir.st_uid, dir.st_gid) != 0)
            return false;
    } else if (chown(file.c_str(), uid_t(-1), dir.st_gid) != 0 && errno != EPERM) {
        return false;
    }
    return chmod(file.c_str(), mode_t(mode)) == 0;
}

int removeFile(const std::string& path) { return unlink(path.c_str()); }
int renameFile(const std::string& from, const std::string& to) { return env().renameFile(from.c_str(), to.c_str()); }

int linkFile(const std::string& existing, const std::string& newName)
{
    return link(existing.c_str(), newName.c_str());
}

int commitDirectory(const std::string& directory)
{
    // An empty name means the current directory; O_DIRECTORY makes the open fail on anything but a
    // directory.
    int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // fsync on the directory descriptor writes its entries; the descriptor is closed whatever the
    // result.
    int rc = fsync(fd);
    close(fd);
    return rc;
}

}  // namespace platform
