/*
 * Runs a program as a child process with fork and execv and tracks it until it is reaped. reap is
 * the only caller of waitpid; it latches m_reaped and the raw status, so status, running, waitExit
 * and kill agree and the pid is never waited on twice. kill, which the destructor also calls,
 * sends SIGKILL and then blocks in reap. waitUntil is the polling loop that waitExit uses, and
 * processesRunning scans /proc for processes whose exe link equals a given file.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ChildProcess::ChildProcess(const std::string& program, const std::string& workingDirectory,
                                   const std::vector<std::string>& arguments, const std::string& stdioPath)
{
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The descriptor limit is read before fork and capped at 65536 to bound the child's close
    // loop; a failing sysconf also falls back to the cap.
    long maxFd = sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536)
        maxFd = 65536;

    // Flushing before fork keeps buffered output from being written twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Exit code 126 marks a child that failed to set itself up, and 127 marks a failed exec;
        // _exit skips the parent's atexit handlers and stdio buffers.
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        int out = open(stdioPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0)
            _exit(126);
        // Output and error both go to the one appended file; the descriptor out itself is closed
        // by the loop that follows.
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // The test's own descriptors (database sockets, pipes) stay with the test.
        for (long fd = 3; fd < maxFd; ++fd)
            close(int(fd));
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::reap(bool block)
{
    if (m_reaped)
        return true;
    for (;;) {
        // With WNOHANG, waitpid returns 0 while the child still runs, which falls through to
        // false.
        pid_t r = waitpid(m_pid, &m_status, block ? 0 : WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            return true;
        }
        // A wait interrupted by a signal is retried.
        if (r < 0 && errno == EINTR)
            continue;
        return false;
    }
}

int ChildProcess::status() const
{
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    // A child ended by a signal reports 128 plus the signal number; SIGKILL (9) gives 137.
    if (WIFSIGNALED(m_status))
        return 128 + WTERMSIG(m_status);
    return -1;
}

bool ChildProcess::running() { return !reap(false); }

void ChildProcess::signal(int signal)
{
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (!m_reaped)
        ::kill(m_pid, signal);
}

int ChildProcess::waitExit(std::chrono::milliseconds deadline)
{
    if (!waitUntil([this] { return reap(false); }, deadline, std::chrono::milliseconds(5)))
        return -1;
    return status();
}

int ChildProcess::kill()
{
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    return status();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        // The condition is tested before the deadline, so even a zero deadline gets one check.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

std::vector<pid_t> processesRunning(const std::string& executable)
{
    std::vector<pid_t> found;
    std::error_code ec;
    // weakly_canonical turns the given path into the absolute form that the exe link targets are
    // compared with.
    std::filesystem::path wanted = std::filesystem::weakly_canonical(executable, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        // An entry whose exe link cannot be read is skipped.
        if (!linkError && exe == wanted)
            found.push_back(pid_t(std::atol(name.c_str())));
    }
    return found;
}
