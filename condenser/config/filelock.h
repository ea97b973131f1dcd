#pragma once
// An exclusive lock on the first byte of a lock file, the protocol by which every program that
// reads or writes a configuration store takes turns. The lock file stays in place after use.
#include <cstdio>
#include <string>

class filelock {
public:
    explicit filelock(std::string path) : m_path(std::move(path)) {}
    virtual ~filelock();
    filelock(const filelock&) = delete;
    filelock& operator=(const filelock&) = delete;

    // Opens the file (creating it when missing) and waits until the lock is granted.
    // False when the file cannot be opened or locked.
    bool lock();
    // Releases the lock and closes the file; nothing when not locked.
    void unlock();

    bool locked() const { return m_file != nullptr; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    FILE* m_file = nullptr;
};
