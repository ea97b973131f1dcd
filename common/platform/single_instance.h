#pragma once
// One running instance per program. The guard is a lock that the kernel drops when the
// process ends in any way (SIGKILL included), so a crash never leaves a stale guard behind.
#include <string>

namespace platform {

enum class InstanceGuardResult { Created, AlreadyExists, Failed };

class SingleInstanceGuard {
public:
    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // eventName is the program's event name, for example "Global\\HalvexEvent_Condenser".
    // lockDirectory holds the lock files; the default is the system's run directory.
    InstanceGuardResult acquire(const std::string& eventName,
                                const std::string& lockDirectory = defaultLockDirectory());
    void release();

    static std::string defaultLockDirectory();
    static std::string lockFileName(const std::string& eventName);

private:
    int m_fd = -1;
};

}  // namespace platform
