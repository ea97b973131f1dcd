/*
 * Moves the test process into its own mount namespace and hides the single-instance guard's lock
 * directory behind a fresh empty tmpfs. Locks taken inside then do not meet those of other
 * processes. The work runs once per process, guarded by a static flag that is set only after every
 * step has succeeded.
 */
#include "support/private_instance_guard.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "common/platform/directory.h"
#include "common/platform/single_instance.h"

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool mountEmpty(const std::string& target, std::string& error)
{
    if (mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") != 0) {
        error = systemError("mounting an empty file system over " + target);
        return false;
    }
    return true;
}

}  // namespace

bool usePrivateInstanceGuard(const std::string&, std::string& error)
{
    static bool done = false;
    if (done)
        return true;
    // After leaving the shared namespace, / is made recursively private so the tmpfs mounts below
    // do not propagate back.
    if (unshare(CLONE_NEWNS) != 0) {
        error = systemError("unshare(CLONE_NEWNS)");
        return false;
    }
    // Mounts made from here on stay inside this namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = systemError("making / private");
        return false;
    }
    const std::string directory = platform::SingleInstanceGuard::defaultLockDirectory();
    if (platform::isDirectory(directory)) {
        if (!mountEmpty(directory, error))
            return false;
    } else {
        // With no lock directory, the tmpfs goes over its parent, which inside this namespace then
        // shows only the newly made directory. A directory directly under / uses / itself.
        const std::string parent = directory.substr(0, directory.find_last_of('/'));
        if (!mountEmpty(parent.empty() ? "/" : parent, error))
            return false;
        if (mkdir(directory.c_str(), 0755) != 0) {
            error = systemError("making " + directory);
            return false;
        }
    }
    done = true;
    return true;
}
