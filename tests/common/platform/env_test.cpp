// The replaceable environment: installing and restoring it, and the calls that reach it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "common/platform/clock.h"
#include "common/platform/env.h"
#include "common/platform/file.h"
#include "common/platform/process.h"
#include "common/platform/stop_signals.h"
#include "common/runtime/running_flag.h"
#include "support/fake_env.h"
#include "support/forked_child.h"
#include "support/scratch_dir.h"

// Each FakeEnv installs itself when constructed and restores the previous environment when
// destroyed. So the innermost live one answers platform::now(), and with none left, env() is the
// system environment again.
TEST(Env, ScopedEnvironmentsNestAndRestore)
{
    EXPECT_EQ(&platform::env(), &platform::systemEnv());
    {
        FakeEnv outer;
        outer.setNow(1000);
        EXPECT_EQ(platform::now(), 1000);
        {
            FakeEnv inner;
            inner.setNow(2000);
            EXPECT_EQ(platform::now(), 2000);
        }
        EXPECT_EQ(platform::now(), 1000);
    }
    EXPECT_EQ(&platform::env(), &platform::systemEnv());
}

TEST(Env, SleepsOfAFixedClockMoveBothClocks)
{
    FakeEnv env;
    env.setNow(1287100800);
    int64_t before = platform::monotonicMs();
    // 1500 + 600 = 2100 ms. The monotonic clock moves by exactly that, and the wall clock by the
    // two whole seconds, from 1287100800 to 1287100802.
    platform::sleepMs(1500);
    platform::sleepMs(600);
    EXPECT_EQ(platform::now(), 1287100802);
    EXPECT_EQ(platform::monotonicMs() - before, 2100);
    EXPECT_EQ(env.sleeps, (std::vector<unsigned>{1500, 600}));
}

TEST(Env, FileOpensGoThroughTheEnvironment)
{
    ScratchDir dir;
    writeFile(dir / "present", "x");
    FakeEnv env;
    // The hook fails with EMFILE. openFile passes on both its null result and its errno, and the
    // path is still recorded.
    env.onOpen = [](const char*, const char*) -> FILE* {
        errno = EMFILE;
        return nullptr;
    };
    errno = 0;
    EXPECT_EQ(platform::openFile(dir / "present", "rb"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(env.opened, std::vector<std::string>{dir / "present"});
}

TEST(Env, PauseEndsSoonAfterAStopRequest)
{
    FakeEnv env;
    env.setNow(1287100800);
    // The hook requests a stop once 1000 ms have been slept, so a one-minute pause returns false
    // with only 1000 ms slept.
    env.onSleep = [&](unsigned) {
        if (env.sleptMs >= 1000)
            requestStop();
    };
    EXPECT_FALSE(pauseWhileRunning(60000));
    EXPECT_EQ(env.sleptMs, 1000u);
    g_running = 1;
    env.onSleep = nullptr;
    // After g_running is reset, a 450 ms pause runs in full and returns true, for 1000 + 450 ms in
    // all.
    EXPECT_TRUE(pauseWhileRunning(450));
    EXPECT_EQ(env.sleptMs, 1450u);
}

TEST(Env, EndProcessEndsARealProcessWithItsStatus)
{
    // The child writes to stderr without flushing. The exit status must still be the 3 given to
    // endProcess, never the lambda's 99.
    ForkedChild child([](int) {
        fputs("unflushed", stderr);
        platform::endProcess(3);
        return 99;
    });
    EXPECT_EQ(child.wait(), 3);

    FakeEnv env;
    platform::endProcess(1);  // a test's environment records the status and returns
    EXPECT_EQ(env.exits, std::vector<int>{1});
}

TEST(StopSignals, EachSignalReachesTheHandlerThread)
{
    // The handler runs on the thread that startStopSignalThread starts and reports each signal
    // through the pipe, in the order sent.
    ForkedChild child([](int report) {
        platform::startStopSignalThread([report](int signal) { writeAll(report, std::to_string(signal) + "\n"); });
        // As a service manager sends them: to the process, not to one thread.
        kill(getpid(), SIGTERM);
        platform::sleepMs(100);
        kill(getpid(), SIGINT);
        // Keeps the child alive about five seconds while the parent reads, after which it is
        // killed.
        for (int i = 0; i < 500; ++i)
            platform::sleepMs(10);
        return 0;
    });
    EXPECT_EQ(child.readLine(), std::to_string(SIGTERM));
    EXPECT_EQ(child.readLine(), std::to_string(SIGINT));
    child.kill(SIGKILL);
}
