#pragma once
// A test's door to the operating system: installed for the life of the object, it answers every
// call of platform::Env through a hook when one is set and through the system otherwise. A fixed
// clock (setNow) makes sleeps instant: they only move the clock, and are recorded.
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/env.h"

class FakeEnv : public platform::Env {
public:
    FakeEnv() : m_scope(*this) {}

    // Fixes the wall clock at t; from then on sleeps advance it instead of sleeping.
    void setNow(time_t t) { m_now = t; }
    bool clockFixed() const { return m_now.has_value(); }

    time_t now() override { return m_now ? *m_now : platform::systemEnv().now(); }
    int64_t monotonicMs() override { return m_now ? m_monotonicMs : platform::systemEnv().monotonicMs(); }
    void sleepMs(unsigned milliseconds) override
    {
        sleeps.push_back(milliseconds);
        sleptMs += milliseconds;
        if (onSleep)
            onSleep(milliseconds);
        if (!m_now) {
            platform::systemEnv().sleepMs(milliseconds);
            return;
        }
        m_monotonicMs += milliseconds;
        m_pendingMs += milliseconds;
        *m_now += time_t(m_pendingMs / 1000);
        m_pendingMs %= 1000;
    }

    FILE* openFile(const char* path, const char* mode) override
    {
        opened.push_back(path);
        return onOpen ? onOpen(path, mode) : platform::systemEnv().openFile(path, mode);
    }
    int commitToDisk(FILE* file) override
    {
        ++commits;
        return onCommit ? onCommit(file) : platform::systemEnv().commitToDisk(file);
    }
    int renameFile(const char* from, const char* to) override
    {
        if (onRename)
            onRename(from, to);
        return platform::systemEnv().renameFile(from, to);
    }
    bool queryDiskSpace(const std::string& path, platform::DiskSpace& space) override
    {
        return onDiskQuery ? onDiskQuery(path, space) : platform::systemEnv().queryDiskSpace(path, space);
    }
    int readDirectory(const std::string& directory, std::vector<platform::DirEntry>& entries,
                      platform::DirectoryErrors& errors) override
    {
        return onReadDirectory ? onReadDirectory(directory, entries, errors)
                               : platform::systemEnv().readDirectory(directory, entries, errors);
    }
    // The listing of directory leaves out the entry named lost and ends with these errors, as
    // a listing that stopped on a read error (or failed to close) does. Other directories list
    // as usual.
    void failListing(const std::string& directory, const std::string& lost, int readError, int closeError = 0)
    {
        onReadDirectory = [=](const std::string& dir, std::vector<platform::DirEntry>& entries,
                              platform::DirectoryErrors& errors) {
            int rc = platform::systemEnv().readDirectory(dir, entries, errors);
            if (rc != 0 || dir != directory)
                return rc;
            std::erase_if(entries, [&](const platform::DirEntry& e) { return e.name == lost; });
            errors.readError = readError;
            errors.closeError = closeError;
            return 0;
        };
    }
    // Records the status and returns, so the caller goes on with its own failure result.
    void exitProcess(int status) override { exits.push_back(status); }
    void crashPoint(const char* name) override
    {
        crashPoints.push_back(name);
        if (onCrashPoint)
            onCrashPoint(name);
    }
    // Ends this process with SIGKILL at the count-th (from 1) pass through the crash point name,
    // as a power loss would: no destructor, no flush, no exit handler runs.
    void killAtCrashPoint(const std::string& name, int count = 1)
    {
        onCrashPoint = [name, count, seen = 0](const char* point) mutable {
            if (name == point && ++seen == count)
                std::raise(SIGKILL);
        };
    }

    std::function<void(unsigned milliseconds)> onSleep;
    std::function<FILE*(const char* path, const char* mode)> onOpen;
    std::function<int(FILE* file)> onCommit;
    std::function<void(const char* from, const char* to)> onRename;  // before the real rename
    std::function<void(const char* name)> onCrashPoint;
    std::function<bool(const std::string& path, platform::DiskSpace& space)> onDiskQuery;
    std::function<int(const std::string& directory, std::vector<platform::DirEntry>& entries,
                      platform::DirectoryErrors& errors)>
        onReadDirectory;

    std::vector<unsigned> sleeps;
    uint64_t sleptMs = 0;
    std::vector<std::string> opened;
    int commits = 0;
    std::vector<int> exits;
    std::vector<std::string> crashPoints;  // every crash point passed, in order

private:
    platform::ScopedEnv m_scope;
    std::optional<time_t> m_now;
    int64_t m_monotonicMs = 1000000;
    uint64_t m_pendingMs = 0;
};
