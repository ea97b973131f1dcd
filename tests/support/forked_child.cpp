/*
 * Runs a test body in a forked child joined to the parent by two pipes: the child writes reports
 * (and, if asked, its standard output) into one and reads commands from the other. start makes
 * both pipes and forks, and each side closes the ends it does not use, so the parent's reads hit
 * end of file once the child is gone. wait reaps only once and keeps the status; the destructor
 * kills and reaps an unreaped child before closing the parent's ends.
 */
#include "support/forked_child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

ForkedChild::ForkedChild(const std::function<int(int reportFd)>& body, bool captureStdout)
{
    // The lambda holds body by reference, which holds because the child runs it inside start,
    // before this constructor returns.
    start([&body](int reportFd, int) { return body(reportFd); }, captureStdout);
}

ForkedChild::ForkedChild(const std::function<int(int reportFd, int commandFd)>& body)
{
    start(body, false);
}

void ForkedChild::start(const std::function<int(int reportFd, int commandFd)>& body, bool captureStdout)
{
    int fds[2];
    int commands[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe(commands) != 0)
        throw std::runtime_error("pipe failed");
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        close(fds[0]);
        close(commands[1]);
        if (captureStdout)
            dup2(fds[1], STDOUT_FILENO);
        int rc = 99;
        try {
            rc = body(fds[1], commands[0]);
        } catch (...) {
            // An exception leaving the body ends the child with 98 instead of unwinding into the
            // test code copied from the parent.
            rc = 98;
        }
        // _exit flushes no stdio buffers and runs no destructors or exit handlers inherited from
        // the parent, so standard output is flushed by hand first.
        fflush(stdout);
        _exit(rc);
    }
    // Without closing the child's write end here, readAll and readLine would never see end of
    // file.
    close(fds[1]);
    close(commands[0]);
    m_readFd = fds[0];
    m_commandFd = commands[1];
}

ForkedChild::~ForkedChild()
{
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    if (m_readFd >= 0)
        close(m_readFd);
    if (m_commandFd >= 0)
        close(m_commandFd);
}

std::string ForkedChild::readLine()
{
    std::string line;
    char c;
    for (;;) {
        // One byte at a time, so nothing past the newline is taken from the pipe that readAll also
        // drains.
        ssize_t n = read(m_readFd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty result can also mean the pipe was closed.
        if (n <= 0 || c == '\n')
            return line;
        line.push_back(c);
    }
}

std::string ForkedChild::readAll()
{
    std::string all;
    char buf[4096];
    for (;;) {
        ssize_t n = read(m_readFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return all;
        all.append(buf, size_t(n));
    }
}

bool ForkedChild::hasOutput(int timeoutMs)
{
    pollfd p{m_readFd, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

bool ForkedChild::sendLine(const std::string& text)
{
    return writeAll(m_commandFd, text + "\n");
}

std::string readLineFrom(int fd)
{
    std::string line;
    char c;
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            return line;
        line.push_back(c);
    }
}

void ForkedChild::kill(int signal) { ::kill(m_pid, signal); }

int ForkedChild::wait()
{
    if (!m_reaped) {
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    // For a child ended by SIGKILL (9) this gives 128 + 9 = 137.
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    if (WIFSIGNALED(m_status))
        return 128 + WTERMSIG(m_status);
    return -1;
}

char ForkedChild::state() const
{
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) S ...": the state follows the last ')'.
    size_t close = text.rfind(')');
    // Also '?' when the process is gone and the file reads as empty.
    if (close == std::string::npos || close + 2 >= text.size())
        return '?';
    return text[close + 2];
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool addressSpaceLimitsBite()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

bool limitAddressSpace(size_t headroom)
{
    // Large blocks are then always mapped afresh, never served from heap memory that the
    // process freed earlier and still holds, so the limit bites at a predictable point.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long kib = 0;
        if (sscanf(line.c_str(), "VmSize: %lu kB", &kib) == 1) {
            rlimit limit{};
            // With VmSize 20000 kB and 1 MiB headroom the limit is 20480000 + 1048576 bytes; the
            // hard limit is set too.
            limit.rlim_cur = limit.rlim_max = rlim_t(kib) * 1024 + headroom;
            return setrlimit(RLIMIT_AS, &limit) == 0;
        }
    }
    return false;
}
