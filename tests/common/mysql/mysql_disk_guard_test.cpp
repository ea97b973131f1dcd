#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/mysql/mysql_disk_guard.h"
#include "support/run_log_capture.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A disk whose answers the test scripts: one entry per query, free space in MiB or -1 for a
// failed query. The clock moves only when the guard sleeps.
struct FakeDisk {
    explicit FakeDisk(std::vector<int64_t> answers) : freeMiB(std::move(answers)) {}

    std::vector<int64_t> freeMiB;
    size_t queries = 0;
    std::vector<unsigned> sleeps;
    time_t now = 1287100800;
    std::string queriedPath;

    void attach(MysqlDiskGuard& guard)
    {
        guard.setDiskQuery([this](const std::string& path, platform::DiskSpace& space) {
            queriedPath = path;
            int64_t free = queries < freeMiB.size() ? freeMiB[queries] : freeMiB.back();
            ++queries;
            if (free < 0)
                return false;
            space.totalFree = uint64_t(free) * kMiB;
            space.availableToCaller = uint64_t(free) * kMiB - kMiB;
            space.total = uint64_t(20480) * kMiB;
            return true;
        });
        guard.setSleep([this](unsigned seconds) {
            sleeps.push_back(seconds);
            now += seconds;
        });
        guard.setClock([this] { return now; });
    }
};

}  // namespace

TEST(MysqlDiskGuard, WaitsWhileLessThan5120MiBAreFree)
{
    RunLogCapture log;
    MysqlDiskGuard guard("/srv/R");
    FakeDisk disk({5119, 5119, 5120});
    disk.attach(guard);
    guard.Wait();
    EXPECT_EQ(disk.queries, 3u);
    EXPECT_EQ(disk.sleeps, (std::vector<unsigned>{90, 90}));
    EXPECT_EQ(guard.lastCheck(), disk.now);  // the loader stamps the end of the check
    EXPECT_TRUE(log.hasLine(2, "Mysql disk(/srv/R) mindisk =5120,avaliable:4GB free:4GB total:20GB free_space:5119"));
    EXPECT_TRUE(log.hasLine(2, "Mysql disk(/srv/R) mindisk =5120,avaliable:4GB free:5GB total:20GB free_space:5120"));
}

TEST(MysqlDiskGuard, ChecksAtMostOnceIn120Seconds)
{
    MysqlDiskGuard guard("/srv/R");
    FakeDisk disk({8000});
    disk.attach(guard);
    guard.Wait();
    disk.now += 119;
    guard.Wait();
    EXPECT_EQ(disk.queries, 1u);
    disk.now += 1;
    guard.Wait();
    EXPECT_EQ(disk.queries, 2u);
    EXPECT_TRUE(disk.sleeps.empty());
}

TEST(MysqlDiskGuard, LoaderWaitsWhenTheQueryFails)
{
    MysqlDiskGuard guard("/srv/R");
    FakeDisk disk({-1, -1, 6000});
    disk.attach(guard);
    guard.Wait();
    EXPECT_EQ(disk.queries, 3u);
    EXPECT_EQ(disk.sleeps.size(), 2u);
}

TEST(MysqlDiskGuard, CondenserTrustsAFailedFirstQueryAndStampsTheStart)
{
    MysqlDiskGuard guard("/srv/R\\log_data\\", MysqlDiskGuard::Style::Condenser);
    FakeDisk disk({-1});
    disk.attach(guard);
    time_t began = disk.now;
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
    disk.attach(guard);
    time_t began = disk.now;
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
    bool slept = false;
    guard.setSleep([&](unsigned) { slept = true; });
    guard.Wait();
    EXPECT_FALSE(slept);
    EXPECT_NE(guard.lastCheck(), 0);
}

// A stopping program gives up waiting for space and does not count the check as done.
TEST(MysqlDiskGuard, StopsWaitingWhenToldTo)
{
    MysqlDiskGuard guard("/srv/R", MysqlDiskGuard::Style::Condenser);
    FakeDisk disk({100});
    disk.attach(guard);
    int asked = 0;
    guard.setKeepWaiting([&] { return ++asked < 3; });
    EXPECT_FALSE(guard.Wait());
    EXPECT_EQ(disk.sleeps, (std::vector<unsigned>{90, 90}));
    EXPECT_EQ(guard.lastCheck(), 0);
    guard.setKeepWaiting([] { return true; });
    disk.freeMiB = {6000};
    EXPECT_TRUE(guard.Wait());
}
