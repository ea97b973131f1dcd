#pragma once
// A program run as a real child process, for end-to-end and crash tests of the daemons: started
// with fork and exec in a chosen working directory, stopped with signals, reaped by the test. A
// child that is still running when the object goes away is killed with SIGKILL and reaped, so no
// test path leaves a process behind.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts program with the arguments in workingDirectory; its standard output and error are
    // appended to stdioPath. Throws std::runtime_error when fork fails.
    ChildProcess(const std::string& program, const std::string& workingDirectory,
                     const std::vector<std::string>& arguments, const std::string& stdioPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // True while the child has not ended (an ended child is reaped here).
    bool running();
    void signal(int signal);
    // Waits at most `deadline` for the child to end: its exit code, or 128 + the signal that
    // ended it; -1 when it still runs at the deadline.
    int waitExit(std::chrono::milliseconds deadline);
    // SIGKILL and reap; the exit code as waitExit. Nothing happens to a child already reaped.
    int kill();

private:
    bool reap(bool block);
    int status() const;

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// Polls condition every `interval` until it holds (true) or the deadline passes (false). The
// deadline only turns a hang into a failure; nothing is asserted about how long it took.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// Process ids of the running processes whose executable is exactly this file.
std::vector<pid_t> processesRunning(const std::string& executable);
