#pragma once
// A function run in a forked child process, for tests that need a second real process
// (locks, single-instance guards, memory limits). The child reports to the parent through a
// pipe; its standard output can be sent into the same pipe.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

class ForkedChild {
public:
    // body runs in the child with the write end of the report pipe; its result is the child's
    // exit code. With captureStdout the child's standard output also goes into the pipe.
    explicit ForkedChild(const std::function<int(int reportFd)>& body, bool captureStdout = false);
    // As above, with a second pipe the parent writes to (sendLine) and the child reads from
    // commandFd (readLineFrom), for tests that steer the child step by step.
    explicit ForkedChild(const std::function<int(int reportFd, int commandFd)>& body);
    // Kills (SIGKILL) and reaps a child that is still running.
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t pid() const { return m_pid; }
    // Reads up to and without the next "\n"; what is left at the end of the pipe otherwise.
    std::string readLine();
    // Everything up to the end of the pipe (the child exited or closed it).
    std::string readAll();
    // True when the child has reported something (or closed its end) within timeoutMs.
    bool hasOutput(int timeoutMs);
    // Writes text and "\n" to the child's command pipe; false on error.
    bool sendLine(const std::string& text);
    void kill(int signal);
    // Waits for the child: its exit code, or 128 + the signal that ended it.
    int wait();
    // The one-letter process state from /proc ('R', 'S', 'Z', ...), or '?'.
    char state() const;

private:
    pid_t m_pid = -1;
    void start(const std::function<int(int reportFd, int commandFd)>& body, bool captureStdout);

    int m_readFd = -1;
    int m_commandFd = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// In a child: reads up to and without the next "\n" from fd (what is left at its end otherwise).
std::string readLineFrom(int fd);

// Writes text to a file descriptor in full; false on error.
bool writeAll(int fd, const std::string& text);

// False in a build with AddressSanitizer, which reserves its memory up front: an address space
// limit then makes no allocation fail, so a test that starves a process of memory skips itself.
bool addressSpaceLimitsBite();

// In a child: limits the process's address space to its current size plus headroom bytes, so
// that larger allocations fail. False when the limit cannot be set.
bool limitAddressSpace(size_t headroom);
