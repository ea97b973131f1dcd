#include "support/private_instance_guard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

#include "common/platform/single_instance.h"

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// An empty file that stays only as long as it is mounted somewhere.
bool makeSourceFile(std::string& path, std::string& error)
{
    char name[] = "/tmp/instance-guard.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
        error = systemError("mkstemp");
        return false;
    }
    close(fd);
    path = name;
    return true;
}

}  // namespace

bool usePrivateInstanceGuard(const std::string& eventName, std::string& error)
{
    static std::set<std::string> done;
    if (done.count(eventName))
        return true;
    const std::string target = platform::SingleInstanceGuard::defaultLockDirectory() + "/" +
                               platform::SingleInstanceGuard::lockFileName(eventName);
    static bool ownNamespace = false;
    if (!ownNamespace) {
        if (unshare(CLONE_NEWNS) != 0) {
            error = systemError("unshare(CLONE_NEWNS)");
            return false;
        }
        // Mounts made from here on stay inside this namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            error = systemError("making / private");
            return false;
        }
        ownNamespace = true;
    }
    int fd = open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = systemError("creating " + target);
        return false;
    }
    close(fd);
    std::string source;
    if (!makeSourceFile(source, error))
        return false;
    const bool bound = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!bound)
        error = systemError("binding " + source + " over " + target);
    unlink(source.c_str());
    if (bound)
        done.insert(eventName);
    return bound;
}
