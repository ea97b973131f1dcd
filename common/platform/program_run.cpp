/*
 * Starts a program with posix_spawn in a process group of its own, stdin on /dev/null and stdout
 * on a pipe, then loops in 100 ms slices, first reading output until the pipe closes, then polling
 * waitpid for the exit. Each pass first checks the time limit and the caller's keepWaiting
 * callback; either one can end the loop, and then the whole group is killed. The group is
 * signalled after every run, and the wait status becomes an exit code.
 */
#include "common/platform/program_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr int kPollSliceMs = 100;

int64_t elapsedMsSince(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A negative nanosecond difference is absorbed: from 5.900 s to 7.100 s gives 2000 + (-800) =
    // 1200 ms.
    return int64_t(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// The program leads a process group of its own, so a script's children go with it.
void killGroup(pid_t pid)
{
    // The negative pid signals the whole group; the program itself is then signalled directly as
    // well.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

bool spawn(const std::vector<std::string>& argv, int outputFd, pid_t& pid)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The dup2 in the child gives stdout a copy without the close-on-exec flag, so only that copy
    // of the write end survives the exec.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    // The caller may block SIGINT and SIGTERM for its own signal thread: the program gets the
    // default mask and handlers.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child's own pid its group id, which the kill(-pid) calls rely on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // The path is used as given, with no PATH search; posix_spawn returns an error number rather
    // than setting errno.
    int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramLimits& limits)
{
    ProgramRun run;
    run.exitStatus = 127;
    if (argv.empty())
        return run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    pid_t pid = -1;
    bool spawned = spawn(argv, fds[1], pid);
    // The parent closes its write end at once, so the read end reaches end-of-file when the
    // program and every process sharing its stdout have closed it.
    close(fds[1]);
    if (!spawned) {
        close(fds[0]);
        return run;
    }
    run.started = true;

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool open = true;
    int waitStatus = 0;
    bool reaped = false;
    char buffer[4096];
    for (;;) {
        // Checked before every read or wait, so the limit holds in both phases, to within one
        // slice.
        if (elapsedMsSince(start) >= int64_t(limits.timeoutMs)) {
            run.timedOut = true;
            break;
        }
        if (limits.keepWaiting && !limits.keepWaiting()) {
            run.abandoned = true;
            break;
        }
        if (open) {
            pollfd p{fds[0], POLLIN, 0};
            // poll waits at most one slice, so the time and keepWaiting checks still run while the
            // program is silent.
            int ready = poll(&p, 1, kPollSliceMs);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0) {
                ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n > 0) {
                    // room is what is left under maxOutput: with 65536 allowed and 65000 kept, a
                    // 4096-byte read appends 536 bytes and sets outputCut; later reads keep
                    // draining the pipe but append nothing.
                    size_t room = limits.maxOutput - std::min(limits.maxOutput, run.output.size());
                    run.output.append(buffer, std::min(size_t(n), room));
                    run.outputCut = run.outputCut || size_t(n) > room;
                } else if (n == 0 || errno != EINTR) {
                    open = false;
                }
            }
            continue;
        }
        // The output is closed: wait for the program itself, still within the time limit.
        pid_t done = waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) {
            reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        struct timespec slice = {0, kPollSliceMs * 1000000L};
        nanosleep(&slice, nullptr);
    }
    close(fds[0]);
    if (!reaped) {
        killGroup(pid);
        // A blocking wait after SIGKILL, retried on EINTR, so the killed program is always reaped.
        while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    } else {
        kill(-pid, SIGKILL);  // helpers the program left behind in its group
    }
    // started stays true even for a killed program; timedOut or abandoned tells why it ended.
    run.exitStatus = statusOf(waitStatus);
    return run;
}

}  // namespace platform
