#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "common/platform/directory.h"
#include "common/platform/single_instance.h"
#include "support/forked_child.h"
#include "support/scratch_dir.h"

using platform::InstanceGuardResult;
using platform::SingleInstanceGuard;

namespace {
const char* const kCondenser = "Global\\HalvexEvent_Condenser";
const char* const kBulkfeed = "Global\\HalvexEvent_Bulkfeed";

// A child that takes the guard, says whether it got it, and then waits until it is killed or
// its parent goes away.
ForkedChild holdInChild(const std::string& event, const std::string& lockDirectory)
{
    return ForkedChild([=](int report) {
        SingleInstanceGuard guard;
        InstanceGuardResult r = guard.acquire(event, lockDirectory);
        writeAll(report, r == InstanceGuardResult::Created         ? "created\n"
                         : r == InstanceGuardResult::AlreadyExists ? "exists\n"
                                                                   : "failed\n");
        if (r != InstanceGuardResult::Created)
            return 1;
        for (;;)
            pause();
    });
}
}  // namespace

TEST(SingleInstance, LockFileNameFollowsTheEventName)
{
    EXPECT_EQ(SingleInstanceGuard::lockFileName(kCondenser), "Global_HalvexEvent_Condenser.lock");
    EXPECT_EQ(SingleInstanceGuard::lockFileName(kBulkfeed), "Global_HalvexEvent_Bulkfeed.lock");
    EXPECT_TRUE(platform::isDirectory(SingleInstanceGuard::defaultLockDirectory()));
}

TEST(SingleInstance, SecondProcessSeesAlreadyExistsUntilTheFirstIsKilled)
{
    ScratchDir dir;
    {
        ForkedChild first = holdInChild(kCondenser, dir.path());
        ASSERT_EQ(first.readLine(), "created");

        SingleInstanceGuard second;
        EXPECT_EQ(second.acquire(kCondenser, dir.path()), InstanceGuardResult::AlreadyExists);
        // The other program's guard is independent.
        SingleInstanceGuard other;
        EXPECT_EQ(other.acquire(kBulkfeed, dir.path()), InstanceGuardResult::Created);

        first.kill(SIGKILL);
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
        // The kernel dropped the dead process's guard; its lock file is still there.
        EXPECT_EQ(second.acquire(kCondenser, dir.path()), InstanceGuardResult::Created);

        // Now this process holds it and a fresh process is kept out.
        ForkedChild third = holdInChild(kCondenser, dir.path());
        EXPECT_EQ(third.readLine(), "exists");
        EXPECT_EQ(third.wait(), 1);
    }
}

TEST(SingleInstance, ReleaseLetsTheNextOneIn)
{
    ScratchDir dir;
    SingleInstanceGuard a, b;
    ASSERT_EQ(a.acquire(kBulkfeed, dir.path()), InstanceGuardResult::Created);
    EXPECT_EQ(b.acquire(kBulkfeed, dir.path()), InstanceGuardResult::AlreadyExists);
    a.release();
    EXPECT_EQ(b.acquire(kBulkfeed, dir.path()), InstanceGuardResult::Created);
    {
        SingleInstanceGuard scoped;
        EXPECT_EQ(scoped.acquire(kCondenser, dir.path()), InstanceGuardResult::Created);
    }
    // The destructor released it.
    EXPECT_EQ(a.acquire(kCondenser, dir.path()), InstanceGuardResult::Created);
}

TEST(SingleInstance, MissingLockDirectoryFails)
{
    ScratchDir dir;
    SingleInstanceGuard guard;
    EXPECT_EQ(guard.acquire(kCondenser, dir / "absent"), InstanceGuardResult::Failed);
}
