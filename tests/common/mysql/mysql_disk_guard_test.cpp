#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/mysql/mysql_disk_guard.h"
#include "common/platform/disk.h"
#include "common/runtime/running_flag.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A disk whose answers the test scripts: one entry per query, free space in MiB or -1 for a
// failed query. The clock moves only when the guard sleeps; waits are counted in seconds.
struct FakeDisk {
    explicit FakeDisk(std::vector<int64_t> answers) : freeMiB(std::move(answers))
    {
        env.setNow(1287100800);
        env.onDiskQuery = [this](const std::string& path, platform::DiskSpace& space) {
            queriedPath = path;
            int64_t free = queries < freeMiB.size() ? freeMiB[queries] : freeMiB.back();
            ++queries;
            // A query ends the wait that came before it.
            if (env.sleptMs > sleptBefore)
                sleeps.push_back(unsigned((env.sleptMs - sleptBefore) / 1000));
            sleptBefore = env.sleptMs;
            if (free < 0)
                return false;
            space.totalFree = uint64_t(free) * kMiB;
            space.availableToCaller = uint64_t(free) * kMiB - kMiB;
            space.total = uint64_t(20480) * kMiB;
            return true;
        };
    }
    ~FakeDisk() { g_running = 1; }

    time_t now() { return env.now(); }

    FakeEnv env;
    std::vector<int64_t> freeMiB;
    size_t queries = 0;
    std::vector<unsigned> sleeps;  // seconds waited before each query after the first
    uint64_t sleptBefore = 0;
    std::string queriedPath;
};

}  // namespace

TEST(MysqlDiskGuard, WaitsWhileLessThan5120MiBAreFree)
{
    RunLogCapture log;
    MysqlDiskGuard guard("/srv/R");
    FakeDisk disk({5119, 5119, 5120});
    guard.Wait();
    EXPECT_EQ(disk.queries, 3u);
    EXPECT_EQ(disk.sleeps, (std::vector<unsigned>{90, 90}));
    EXPECT_EQ(guard.lastCheck(), disk.now());  // the loader stamps the end of the check
    EXPECT_TRUE(log.hasLine(2, "Mysql disk(/srv/R) mindisk =5120,avaliable:4GB free:4GB total:20GB free_space:5119"));
    EXPECT_TRUE(log.hasLine(2, "Mysql disk(/srv/R) mindisk =5120,avaliable:4GB free:5GB total:20GB free_space:5120"));
}

TEST(MysqlDiskGuard, ChecksAtMostOnceIn120Seconds)
{
    MysqlDiskGuard guard("/srv/R");
    FakeDisk disk({8000});
    guard.Wait();
    disk.env.setNow(disk.now() + 119);
    guard.Wait();
    EXPECT_EQ(disk.queries, 1u);
    disk.env.setNow(disk.now() + 1);
    guard.Wait();
    EXPECT_EQ(disk.queries, 2u);
    EXPECT_TRUE(disk.sleeps.empty());
}

TEST(MysqlDiskGuard, LoaderWaitsWhenTheQueryFails)
{
    MysqlDiskGuard guard("/srv/R");
    FakeDisk disk({-1, -1, 6000});
    guard.Wait();
    EXPECT_EQ(disk.queries, 3u);
    EXPECT_EQ(disk.sleeps.size(), 2u);
}

TEST(MysqlDiskGuard, CondenserTrustsAFailedFirstQueryAndStampsTheStart)
{
    MysqlDiskGuard guard("/srv/R\\log_data\\", MysqlDiskGuard::Style::Condenser);
    FakeDisk disk({-1});
    time_t began = disk.now();
    guard.Wait();
    EXPECT_EQ(disk.queries, 1u);
    EXPECT_TRUE(disk.sleeps.empty());
    EXPECT_EQ(guard.lastCheck(), began);
    EXPECT_EQ(disk.queriedPath, "/srv/R/log_data/");  // separators turned for the file system
}

TEST(MysqlDiskGuard, CondenserKeepsWaitingWhenALaterQueryFails)
{
    RunLogCapture log;
    MysqlDiskGuard guard("/srv/R\\log_data\\", MysqlDiskGuard::Style::Condenser);
    FakeDisk disk({100, -1, 5120});
    time_t began = disk.now();
    guard.Wait();
    EXPECT_EQ(disk.queries, 3u);
    EXPECT_EQ(disk.sleeps.size(), 2u);
    EXPECT_EQ(guard.lastCheck(), began);
    // The message names the directory as the builder wrote it.
    EXPECT_TRUE(log.contains("Mysql disk(/srv/R\\log_data\\) mindisk =5120,avaliable:0GB free:0GB total:20GB "
                             "free_space:100"));
}

TEST(MysqlDiskGuard, RealDiskOfAnExistingDirectoryAnswers)
{
    // Without seams the guard asks the file system; a disk with room returns at once.
    platform::DiskSpace space;
    ASSERT_TRUE(platform::queryDiskSpace("/", space));
    if ((space.totalFree >> 20) < MysqlDiskGuard::kMinFreeMiB)
        GTEST_SKIP() << "the test machine's disk is nearly full";
    MysqlDiskGuard guard("/");
    FakeEnv env;
    guard.Wait();
    EXPECT_TRUE(env.sleeps.empty());
    EXPECT_NE(guard.lastCheck(), 0);
}

// A stopping program gives up waiting for space at once and does not count the check as done.
TEST(MysqlDiskGuard, StopsWaitingWhenAStopIsRequested)
{
    MysqlDiskGuard guard("/srv/R", MysqlDiskGuard::Style::Condenser);
    FakeDisk disk({100});
    disk.env.onSleep = [&](unsigned) {
        if (disk.env.sleptMs >= 100000)
            requestStop();
    };
    EXPECT_FALSE(guard.Wait());
    EXPECT_EQ(disk.queries, 2u);
    EXPECT_EQ(disk.sleeps, (std::vector<unsigned>{90}));
    EXPECT_LT(disk.env.sleptMs, 101000u);  // the second wait ended within a step of the stop
    EXPECT_EQ(guard.lastCheck(), 0);
    g_running = 1;
    disk.env.onSleep = nullptr;
    disk.freeMiB = {6000};
    EXPECT_TRUE(guard.Wait());
}
