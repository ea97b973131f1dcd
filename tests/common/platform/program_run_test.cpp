// Outside programs started with an argument list, read to the end, and bounded in time.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/platform/file.h"
#include "common/platform/program_run.h"
#include "support/scratch_dir.h"

namespace {

std::string script(ScratchDir& dir, const std::string& name, const std::string& body)
{
    std::string path = dir / name;
    writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

// A process that is gone or only waits to be reaped.
bool gone(pid_t pid)
{
    std::string stat;
    for (int i = 0; i < 50; ++i) {
        if (!platform::fileExists("/proc/" + std::to_string(pid) + "/stat"))
            return true;
        stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0)
            return true;
        usleep(20000);
    }
    return false;
}

}  // namespace

TEST(ProgramRun, ArgumentsReachTheProgramAsTheyAre)
{
    ScratchDir dir;
    std::string echo = script(dir, "echo.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexit 3\n");
    // Names of this shape come from directory listings: no shell may ever interpret them.
    const std::string injected = "$(touch " + (dir / "pwned") + ")";
    platform::ProgramRun run = platform::runProgram({echo, injected, "a b'c\"d", "`id`;x"}, {});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.output, "[" + injected + "]\n[a b'c\"d]\n[`id`;x]\n");
    EXPECT_FALSE(platform::fileExists(dir / "pwned"));
}

TEST(ProgramRun, AProgramThatHangsIsKilledWithItsChildren)
{
    ScratchDir dir;
    std::string hang = script(dir, "hang.sh", "sleep 300 &\necho $!\nwait\n");
    platform::ProgramLimits limits;
    limits.timeoutMs = 300;
    platform::ProgramRun run = platform::runProgram({hang}, limits);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 128 + SIGKILL);
    ASSERT_FALSE(run.output.empty());
    EXPECT_TRUE(gone(pid_t(std::atoi(run.output.c_str()))));
}

TEST(ProgramRun, FloodedOutputIsCutAndTheProgramStillEnds)
{
    ScratchDir dir;
    std::string flood = script(dir, "flood.sh", "head -c 1000000 /dev/zero\necho done >&2\n");
    platform::ProgramLimits limits;
    limits.maxOutput = 1000;
    platform::ProgramRun run = platform::runProgram({flood}, limits);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.outputCut);
    EXPECT_EQ(run.output, std::string(1000, '\0'));
}

TEST(ProgramRun, ACallerThatStopsWaitingEndsTheProgram)
{
    ScratchDir dir;
    std::string hang = script(dir, "hang.sh", "exec sleep 300\n");
    int asked = 0;
    platform::ProgramLimits limits;
    limits.keepWaiting = [&] { return ++asked < 3; };
    platform::ProgramRun run = platform::runProgram({hang}, limits);
    EXPECT_TRUE(run.abandoned);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 128 + SIGKILL);
}

TEST(ProgramRun, AMissingProgramIsNotStarted)
{
    ScratchDir dir;
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{dir / "absent.sh"}, std::vector<std::string>{}}) {
        platform::ProgramRun run = platform::runProgram(argv, {});
        EXPECT_FALSE(run.started);
        EXPECT_EQ(run.exitStatus, 127);
        EXPECT_NE(run.startError, 0) << "the reason is kept for the caller's log line";
    }
    writeFile(dir / "plain.txt", "not a program");
    EXPECT_FALSE(platform::runProgram({dir / "plain.txt"}, {}).started);
}

// Fault caught: a descriptor of the caller (its database socket, its single-instance lock) left
// open in a program that may outlive it.
TEST(ProgramRun, TheProgramGetsNoDescriptorOfTheCallerBeyondTheStandardOnes)
{
    ScratchDir dir;
    std::string list = script(dir, "fds.sh", "ls /proc/$$/fd\n");
    const int inherited = open((dir / "fds.sh").c_str(), O_RDONLY);  // without close-on-exec
    ASSERT_GE(inherited, 3);
    platform::ProgramRun run = platform::runProgram({list}, {});
    close(inherited);
    ASSERT_EQ(run.exitStatus, 0);
    std::string descriptors;
    for (char c : run.output)
        descriptors += c == '\n' ? ' ' : c;
    // The shell's own descriptor of the script may appear too: only the caller's is looked for.
    EXPECT_EQ((" " + descriptors).find(" " + std::to_string(inherited) + " "), std::string::npos) << descriptors;
}
