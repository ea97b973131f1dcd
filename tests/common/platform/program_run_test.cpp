// Outside programs started with an argument list, read to the end, and bounded in time.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/platform/file.h"
#include "common/platform/program_run.h"
#include "support/scratch_dir.h"

namespace {

// Writes the body under a /bin/sh line and makes it executable, so runProgram can start the file
// directly. Returns the path for use in argument lists.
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
    // Polls /proc up to 50 times at 20 ms intervals, about one second, because a killed process
    // may take a moment to disappear.
    for (int i = 0; i < 50; ++i) {
        if (!platform::fileExists("/proc/" + std::to_string(pid) + "/stat"))
            return true;
        stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        // The state letter follows the last closing parenthesis and a space. rfind is used because
        // the command name inside the parentheses may itself contain one.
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
    // The first element is the program and the rest are its arguments. Each must arrive as one
    // argument, unchanged, so quotes, backquotes, $( and ; reach the script literally.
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
    // The script prints the pid of its background sleep before waiting, so the test can later
    // check that this grandchild was killed too.
    std::string hang = script(dir, "hang.sh", "sleep 300 &\necho $!\nwait\n");
    platform::ProgramLimits limits;
    limits.timeoutMs = 300;
    platform::ProgramRun run = platform::runProgram({hang}, limits);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    // A killed program reports 128 plus the signal number as its exit status.
    EXPECT_EQ(run.exitStatus, 128 + SIGKILL);
    ASSERT_FALSE(run.output.empty());
    // atoi stops at the newline that follows the pid.
    EXPECT_TRUE(gone(pid_t(std::atoi(run.output.c_str()))));
}

TEST(ProgramRun, FloodedOutputIsCutAndTheProgramStillEnds)
{
    ScratchDir dir;
    std::string flood = script(dir, "flood.sh", "head -c 1000000 /dev/zero\necho done >&2\n");
    platform::ProgramLimits limits;
    // The script writes a million zero bytes, and only the first 1000 are kept. Exit status 0
    // shows the program still finished normally rather than being killed.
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
    // exec makes the sleep the program itself.
    std::string hang = script(dir, "hang.sh", "exec sleep 300\n");
    int asked = 0;
    platform::ProgramLimits limits;
    // keepWaiting returns true twice and false on the third call. The program is then killed, and
    // the run is marked abandoned rather than timed out.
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
    }
    writeFile(dir / "plain.txt", "not a program");
    // A file without execute permission is not started either.
    EXPECT_FALSE(platform::runProgram({dir / "plain.txt"}, {}).started);
}
