// A reader's position must survive the process dying at any moment of a save: the status file
// at its own path is always complete, so a type is never read again from its first file.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include "common/logstore/file_status.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/file.h"
#include "support/fake_env.h"
#include "support/forked_child.h"
#include "support/scratch_dir.h"

TEST(ReadStatusCrash, KilledSavesLeaveACompleteStatusAtItsPath)
{
    ScratchDir dir;
    const std::string path = dir / "loader_A";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{0, 28, 0}), 0);

    std::mt19937 random(7);
    uint32_t lastSeen = 0;
    for (int round = 0; round < 60; ++round) {
        ForkedChild saver([&](int reportFd) {
            writeAll(reportFd, "go\n");
            for (uint32_t n = lastSeen + 1;; ++n)
                if (saveStatus(path.c_str(), FileStatus{n, 28 + n, n * 10}) != 0)
                    return 1;
        });
        ASSERT_EQ(saver.readLine(), "go");
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        saver.kill(SIGKILL);
        saver.wait();

        FileStatus status{};
        ASSERT_EQ(readFileStatus(path.c_str(), status), 0) << "round " << round;
        EXPECT_EQ(status.offset, 28 + status.fileid);
        EXPECT_EQ(status.recordid, status.fileid * 10);
        EXPECT_GE(status.fileid, lastSeen);  // positions never go back
        lastSeen = status.fileid;
    }
    EXPECT_GT(lastSeen, 0u);
}

// The moment that matters: the new status is written and committed, and the process dies just
// before it takes the status file's name.
TEST(ReadStatusCrash, DyingBeforeTheFinalRenameKeepsTheOldStatus)
{
    ScratchDir dir;
    const std::string path = dir / "loader_T";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{5, 100, 50}), 0);
    ForkedChild saver([&](int) {
        FakeEnv env;
        env.onRename = [&](const char* from, const char*) {
            if (from == path + "_tmp")
                raise(SIGKILL);
        };
        saveStatus(path.c_str(), FileStatus{6, 28, 60});
        return 0;
    });
    EXPECT_EQ(saver.wait(), 128 + SIGKILL);
    FileStatus status{};
    ASSERT_EQ(readFileStatus(path.c_str(), status), 0);
    EXPECT_EQ(status.fileid, 5u);
    EXPECT_EQ(status.offset, 100u);
    EXPECT_EQ(status.recordid, 50u);
}

TEST(ReadStatusCrash, SaveKeepsNoBackupOrTemporaryAfterwards)
{
    ScratchDir dir;
    const std::string path = dir / "midtable_F";
    writeFile(path + "_bak", "left over");
    writeFile(path + "_tmp", "left over too");
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{3, 0, 0}), 0);
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{4, 0, 0}), 0);
    EXPECT_FALSE(platform::fileExists(path + "_bak"));
    EXPECT_FALSE(platform::fileExists(path + "_tmp"));
    FileStatus status{};
    ASSERT_EQ(readFileStatus(path.c_str(), status), 0);
    EXPECT_EQ(status.fileid, 4u);
}
