#include "common/platform/single_instance.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

std::string SingleInstanceGuard::defaultLockDirectory()
{
    return access("/run", W_OK) == 0 ? "/run" : "/tmp";
}

std::string SingleInstanceGuard::lockFileName(const std::string& eventName)
{
    std::string name;
    for (char c : eventName)
        name += (c == '\\' || c == '/') ? '_' : c;
    return name + ".lock";
}

InstanceGuardResult SingleInstanceGuard::acquire(const std::string& eventName,
                                                 const std::string& lockDirectory)
{
    release();
    std::string path = lockDirectory + "/" + lockFileName(eventName);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return InstanceGuardResult::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? InstanceGuardResult::AlreadyExists : InstanceGuardResult::Failed;
    }
    m_fd = fd;
    return InstanceGuardResult::Created;
}

void SingleInstanceGuard::release()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace platform
