/*
 * Tests SingleInstanceGuard, which keeps a second copy of a program from running by holding a lock
 * on a file, named after an event, inside a lock directory. Contention is tested across real
 * processes. ForkedChild runs a lambda in a child that reports through a pipe with writeAll, and
 * the parent reads the report with readLine before acting on it. Tests that need another account
 * run only as root; the child drops to kNobody with setgid before setuid, since after setuid it
 * could no longer change its group. The guard must refuse lock locations that others could write
 * or replace, returning Failed with a failure() text that names the reason and the path. A hold
 * ends with release(), with the guard's destruction or with the holder's death.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/directory.h"
#include "common/platform/single_instance.h"
#include "support/forked_child.h"
#include "support/scratch_dir.h"

using platform::InstanceGuardResult;
using platform::SingleInstanceGuard;

namespace {
const uid_t kNobody = 65534;
const char* const kCondenser = "Global\\HalvexEvent_Condenser";
const char* const kBulkfeed = "Global\\HalvexEvent_Bulkfeed";

// A child that takes the guard, says whether it got it, and then waits until it is killed or
// its parent goes away.
ForkedChild holdInChild(const std::string& event, const std::string& lockDirectory)
{
    // The child writes exactly one report line. Only when it holds the guard does it stay in
    // pause, keeping the guard alive until the parent kills it; otherwise it returns 1, which the
    // parent sees from wait.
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
void makeDirectory(const std::string& path, mode_t mode)
{
    // A fatal assertion in a void helper ends only the helper, not the calling test.
    ASSERT_TRUE(platform::makeDirectories(path));
    // chmod sets the exact mode, since the process umask may have cleared bits from the mode
    // makeDirectories used.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}
}  // namespace

TEST(SingleInstance, LockFileNameFollowsTheEventName)
{
    // The backslash becomes an underscore and .lock is appended.
    EXPECT_EQ(SingleInstanceGuard::lockFileName(kCondenser), "Global_HalvexEvent_Condenser.lock");
    EXPECT_EQ(SingleInstanceGuard::lockFileName(kBulkfeed), "Global_HalvexEvent_Bulkfeed.lock");
}

// Programs started under different accounts must meet the same lock, or they run side by side:
// the lock directory does not depend on what the caller may write.
TEST(SingleInstance, LockDirectoryIsTheSameWhoeverStartsTheProgram)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process under another account";
    EXPECT_EQ(SingleInstanceGuard::defaultLockDirectory(), "/run/logcentre");
    // The child changes account first and then asks for the directory. A path that depended on the
    // caller's identity or permissions would therefore differ from the parent's.
    ForkedChild other([](int report) {
        // Exit code 2 marks a failure to change account, distinct from the 0 that wait expects.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return 2;
        writeAll(report, SingleInstanceGuard::defaultLockDirectory() + "\n");
        return 0;
    });
    EXPECT_EQ(other.readLine(), SingleInstanceGuard::defaultLockDirectory());
    EXPECT_EQ(other.wait(), 0);
}

// A lock directory or lock file that another user could plant or hold is refused, with a
// reason an operator can act on.
TEST(SingleInstance, UnsafeLockLocationIsRefusedWithAReason)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& directory)> make;  // prepares <scratch>/locks
        const char* reason;                                         // empty: the guard is taken
    };
    // The leading slash lets the name be appended directly to the directory path.
    const std::string lockFile = "/" + SingleInstanceGuard::lockFileName(kCondenser);
    // Modes 1777 and 0775 are refused because they let others or the group write; the reason
    // quotes the mode in octal. The two cases with an empty reason must succeed: a missing
    // directory, which the guard creates, and an existing 0644 lock file, which must end up at
    // 0600.
    const Case cases[] = {
        {"writable by everyone, like /tmp", [](const std::string& d) { makeDirectory(d, 01777); },
         "may be written by other users (mode 1777)"},
        {"writable by its group", [](const std::string& d) { makeDirectory(d, 0775); },
         "may be written by other users (mode 0775)"},
        {"a symbolic link to a safe directory",
         [](const std::string& d) {
             // A symbolic link to a mode 0755 directory is still refused, because the link itself
             // is examined.
             makeDirectory(d + ".real", 0755);
             ASSERT_EQ(symlink((d + ".real").c_str(), d.c_str()), 0);
         },
         "is a symbolic link, not a directory"},
        {"a file", [](const std::string& d) { writeFile(d, ""); }, "is not a directory"},
        {"below a file", [](const std::string& d) { writeFile(d.substr(0, d.rfind('/')), ""); },
         "cannot be examined: Not a directory"},
        {"lock file planted as a link",
         [&](const std::string& d) {
             makeDirectory(d, 0755);
             // A link in place of the lock file makes opening fail, even though it points inside
             // the same directory.
             ASSERT_EQ(symlink((d + "/elsewhere").c_str(), (d + lockFile).c_str()), 0);
         },
         "cannot be opened"},
        {"lock file planted as a FIFO",
         [&](const std::string& d) {
             makeDirectory(d, 0755);
             ASSERT_EQ(mkfifo((d + lockFile).c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"missing, made by the guard", [](const std::string&) {}, ""},
        {"safe, with a lock file others could open", [&](const std::string& d) {
             makeDirectory(d, 0755);
             writeFile(d + lockFile, "");
             chmod((d + lockFile).c_str(), 0644);
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string locks = dir / "parent/locks";
        // The below-a-file case must not create parent, because its setup writes a regular file at
        // parent's path so that locks lies beneath a file.
        ASSERT_TRUE(std::string(c.name) == "below a file" || platform::makeDirectories(dir / "parent"));
        c.make(locks);
        SingleInstanceGuard guard;
        InstanceGuardResult result = guard.acquire(kCondenser, locks);
        // An empty reason marks a case where the guard must be taken.
        if (*c.reason == '\0') {
            EXPECT_EQ(result, InstanceGuardResult::Created) << guard.failure();
            EXPECT_EQ(guard.failure(), "");
            struct stat st;
            ASSERT_EQ(stat((locks + lockFile).c_str(), &st), 0);
            // Whatever the setup left, the lock file ends up readable and writable by its owner
            // only. The directory ends up writable by neither group nor others.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            ASSERT_EQ(stat(locks.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 022, 0u);
        } else {
            EXPECT_EQ(result, InstanceGuardResult::Failed);
            EXPECT_NE(guard.failure().find(c.reason), std::string::npos) << guard.failure();
            // Every failure text names the lock directory, so an operator knows which path to look
            // at.
            EXPECT_NE(guard.failure().find(locks), std::string::npos) << guard.failure();
        }
    }
}

// A service user whose lock directory was not made for it is told where the directory comes from.
TEST(SingleInstance, MissingDirectoryThatTheUserCannotMakeIsExplained)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process under another account";
    ScratchDir dir;
    const std::string locks = dir / "locks";
    // The child's account cannot create the missing directory, so the guard must fail and explain
    // where the directory is expected to come from.
    ForkedChild other([&](int report) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return 2;
        SingleInstanceGuard guard;
        bool failed = guard.acquire(kCondenser, locks) == InstanceGuardResult::Failed;
        writeAll(report, (failed ? "failed: " : "taken: ") + guard.failure() + "\n");
        return 0;
    });
    EXPECT_EQ(other.readLine(), "failed: lock directory " + locks +
                                    " is missing and cannot be made (Permission denied); the service unit makes it "
                                    "for the service's user (RuntimeDirectory=logcentre)");
    EXPECT_EQ(other.wait(), 0);
    // The failed attempt leaves no directory behind.
    EXPECT_FALSE(platform::isDirectory(locks));
}

// Whoever can open the lock file can hold its lock and keep the program from starting: no other
// user can.
TEST(SingleInstance, OtherUsersCannotHoldTheLockFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process under another account";
    ScratchDir dir;
    const std::string locks = dir / "locks";
    makeDirectory(locks, 0755);
    {
        // This guard creates the lock file and releases it when the block ends, so the file exists
        // but nobody holds it when the other account tries.
        SingleInstanceGuard guard;
        ASSERT_EQ(guard.acquire(kCondenser, locks), InstanceGuardResult::Created) << guard.failure();
    }
    const std::string path = locks + "/" + SingleInstanceGuard::lockFileName(kCondenser);
    ForkedChild other([&](int report) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return 2;
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        // LOCK_NB makes flock fail at once rather than wait. Either a refused open or a refused
        // lock counts as refused.
        bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        writeAll(report, held ? "held\n" : "refused\n");
        // The child keeps running, so any lock it had taken would still be held when the parent
        // tries.
        for (;;)
            pause();
    });
    EXPECT_EQ(other.readLine(), "refused");
    // Because the other account got nothing, this process can take the guard while that child
    // still lives.
    SingleInstanceGuard guard;
    EXPECT_EQ(guard.acquire(kCondenser, locks), InstanceGuardResult::Created) << guard.failure();
}

TEST(SingleInstance, SecondProcessSeesAlreadyExistsUntilTheFirstIsKilled)
{
    ScratchDir dir;
    {
        // The inner block destroys the ForkedChild objects before the scratch directory goes away.
        ForkedChild first = holdInChild(kCondenser, dir.path());
        ASSERT_EQ(first.readLine(), "created");

        SingleInstanceGuard second;
        // While the child holds the event, a guard in this process sees AlreadyExists.
        EXPECT_EQ(second.acquire(kCondenser, dir.path()), InstanceGuardResult::AlreadyExists);
        // The other program's guard is independent.
        SingleInstanceGuard other;
        EXPECT_EQ(other.acquire(kBulkfeed, dir.path()), InstanceGuardResult::Created);

        first.kill(SIGKILL);
        // wait returns 128 plus the signal number for a child killed by a signal.
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
        // The kernel dropped the dead process's guard; its lock file is still there.
        EXPECT_EQ(second.acquire(kCondenser, dir.path()), InstanceGuardResult::Created);

        // Now this process holds it and a fresh process is kept out.
        ForkedChild third = holdInChild(kCondenser, dir.path());
        // The third child reports exists and returns 1 at once, so wait needs no kill.
        EXPECT_EQ(third.readLine(), "exists");
        EXPECT_EQ(third.wait(), 1);
    }
}

TEST(SingleInstance, ReleaseLetsTheNextOneIn)
{
    ScratchDir dir;
    // A released guard object can acquire again: b retries after a failed attempt, and a later
    // takes a different event.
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
