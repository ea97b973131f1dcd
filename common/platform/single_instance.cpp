/*
 * Implements the machine-wide single-instance guard as an exclusive flock on a lock file. acquire
 * drops any lock it held, checks the lock directory (making it when missing), opens or creates the
 * lock file without following links, requires a regular file with owner-only permissions, then
 * tries the lock without waiting. The open descriptor is the lock: release or the destructor
 * closes it, and the reason for any failure is kept in m_failure for failure().
 */
#include "common/platform/single_instance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string errorText(int error) { return std::strerror(error); }

std::string modeText(mode_t mode)
{
    char text[8];
    // Only the permission and special bits are printed, as four octal digits: mode 040775 gives
    // "0775".
    snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

std::string SingleInstanceGuard::lockFileName(const std::string& eventName)
{
    std::string name;
    for (char c : eventName)
        name += (c == '\\' || c == '/') ? '_' : c;
    return name + ".lock";
}

InstanceGuardResult SingleInstanceGuard::fail(std::string why)
{
    m_failure = std::move(why);
    return InstanceGuardResult::Failed;
}

// A directory that anyone but its owner (or root) can write to would let another user plant
// the lock file, and a directory of another ordinary user is that user's to plant in.
bool SingleInstanceGuard::usableDirectory(const std::string& directory)
{
    struct stat st;
    // lstat examines a symbolic link itself, not its target.
    if (lstat(directory.c_str(), &st) != 0) {
        int error = errno;
        if (error != ENOENT) {
            m_failure = "lock directory " + directory + " cannot be examined: " + errorText(error);
            return false;
        }
        // EEXIST is accepted because another process may make the directory between the lstat and
        // the mkdir; the next lstat examines whatever is there then.
        if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
            m_failure = "lock directory " + directory + " is missing and cannot be made (" + errorText(errno) +
                        "); the service unit makes it for the service's user (RuntimeDirectory=logcentre)";
            return false;
        }
        if (lstat(directory.c_str(), &st) != 0) {
            m_failure = "lock directory " + directory + " cannot be examined: " + errorText(errno);
            return false;
        }
    }
    if (S_ISLNK(st.st_mode)) {
        m_failure = "lock directory " + directory + " is a symbolic link, not a directory";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        m_failure = "lock directory " + directory + " is not a directory";
        return false;
    }
    const uid_t self = geteuid();
    // Root accepts any owner; any other user needs a directory owned by root or by itself.
    if (self != 0 && st.st_uid != 0 && st.st_uid != self) {
        m_failure = "lock directory " + directory + " belongs to user " + std::to_string(st.st_uid) +
                    ", neither root nor user " + std::to_string(self) + " that this program runs as";
        return false;
    }
    // Group or other write permission is refused whoever owns the directory.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        m_failure = "lock directory " + directory + " may be written by other users (mode " + modeText(st.st_mode) +
                    "); only its owner may write there";
        return false;
    }
    return true;
}

InstanceGuardResult SingleInstanceGuard::acquire(const std::string& eventName, const std::string& lockDirectory)
{
    // Any lock this guard already held is let go first, and the previous failure text is cleared.
    release();
    m_failure.clear();
    if (!usableDirectory(lockDirectory))
        return InstanceGuardResult::Failed;
    const std::string path = lockDirectory + "/" + lockFileName(eventName);
    // No link is followed, and a FIFO planted under the name cannot make the open wait.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("lock file " + path + " cannot be opened: " + errorText(errno));
    struct stat st;
    // fstat on the opened descriptor checks the very file that will be locked, not a name that
    // could point elsewhere by now.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail("lock file " + path + " is not a regular file");
    }
    // Anyone who can open the file can hold its lock: nobody but the owner may.
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
        int error = errno;
        close(fd);
        return fail("lock file " + path + " may be opened by other users (mode " + modeText(st.st_mode) +
                    ") and cannot be restricted: " + errorText(error));
    }
    // With LOCK_NB, a lock held elsewhere gives EWOULDBLOCK at once instead of a wait; the lock
    // lasts until this descriptor is closed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        // Another instance holds the lock: this is not a failure, so m_failure stays empty.
        if (error == EWOULDBLOCK)
            return InstanceGuardResult::AlreadyExists;
        return fail("lock file " + path + " cannot be locked: " + errorText(error));
    }
    m_fd = fd;
    return InstanceGuardResult::Created;
}

void SingleInstanceGuard::release()
{
    if (m_fd >= 0) {
        // Closing drops the flock; setting m_fd to -1 makes later release calls do nothing.
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace platform
