#pragma once
// One running instance per program on the whole machine. The guard is a lock that the kernel
// drops when the process ends in any way (SIGKILL included), so a crash never leaves a stale
// guard behind.
//
// The lock files live in one fixed directory, whoever starts the program: a program started
// under another account meets the same lock and is kept out (or cannot take the lock at all),
// never running beside the first. Only the directory's owner may create files there, so no other
// user can plant a lock file that keeps the program from starting.
#include <string>

namespace platform {

enum class InstanceGuardResult { Created, AlreadyExists, Failed };

class SingleInstanceGuard {
public:
    // The programs' lock directory. The service unit has it made at start for the service's
    // user (RuntimeDirectory=logcentre); a program run by root makes it when it is missing.
    static constexpr const char* kLockDirectory = "/run/logcentre";

    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // eventName is the program's event name, for example "Global\\HalvexEvent_Condenser".
    // The lock directory must be a directory (not a link) owned by root or by the user the
    // program runs as (root accepts any owner), that no one but its owner may write to; a
    // missing one is made (mode 0755) when the caller may. The lock file is made with mode 0600.
    // Failed when the directory or the lock file cannot be used; failure() then says why.
    InstanceGuardResult acquire(const std::string& eventName,
                                const std::string& lockDirectory = defaultLockDirectory());
    void release();

    // Why the last acquire failed, as a sentence for the run log; empty after success.
    const std::string& failure() const { return m_failure; }

    static std::string defaultLockDirectory() { return kLockDirectory; }
    static std::string lockFileName(const std::string& eventName);

private:
    bool usableDirectory(const std::string& directory);
    InstanceGuardResult fail(std::string why);

    int m_fd = -1;
    std::string m_failure;
};

}  // namespace platform
