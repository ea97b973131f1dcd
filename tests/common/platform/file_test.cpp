/*
 * These tests use the platform file calls on a real file system: existence, size and modification
 * time, committing a stream to disk, locking byte 0 across processes, and copy, rename and remove.
 * The lock tests fork children that report through a pipe. The parent watches a child's process
 * state to know when it is blocked, so each ordering is observed rather than timed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/platform/file.h"
#include "support/forked_child.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

void appendLine(const std::string& path, const char* line)
{
    // Opens in append mode and closes at once, so lines from the parent and the child land in the
    // order they are written.
    FILE* f = fopen(path.c_str(), "a");
    fputs(line, f);
    fputc('\n', f);
    fclose(f);
}

// Waits until the child sleeps (in a lock it waits for), or has ended.
void waitUntilBlocked(const ForkedChild& child)
{
    // Polls up to 2000 times, 5 ms apart, about ten seconds in all. S or D counts as blocked, and
    // Z or ? as done. On timeout it simply returns, and the later checks decide the test.
    for (int i = 0; i < 2000; ++i) {
        char s = child.state();
        if (s == 'S' || s == 'D' || s == 'Z' || s == '?')
            return;
        usleep(5000);
    }
}

}  // namespace

TEST(PlatformFile, ExistenceSizeAndTime)
{
    ScratchDir dir;
    const std::string path = dir / "7.dat";
    EXPECT_FALSE(platform::fileExists(path));
    uint64_t size = 1;
    time_t mtime = 1;
    EXPECT_FALSE(platform::fileSize(path, size));
    EXPECT_FALSE(platform::modificationTime(path, mtime));

    writeFile(path, std::string(4099, 'z'));
    // The file is backdated three hours, and the check allows 5 seconds between that stamp and
    // time(nullptr).
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(3);
    fs::last_write_time(path, stamp);
    EXPECT_TRUE(platform::fileExists(path));
    ASSERT_TRUE(platform::fileSize(path, size));
    EXPECT_EQ(size, 4099u);
    ASSERT_TRUE(platform::modificationTime(path, mtime));
    EXPECT_LE(std::abs(double(time(nullptr) - 3 * 3600 - mtime)), 5.0);

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // This call works on an open stream rather than a path.
    EXPECT_TRUE(platform::openFileSize(f, size));
    EXPECT_EQ(size, 4099u);
    fclose(f);
    EXPECT_TRUE(platform::fileExists(dir.path())) << "a directory exists too";
}

TEST(PlatformFile, CommitToDiskWritesBufferedData)
{
    ScratchDir dir;
    const std::string path = dir / "status_tmp";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes(16, '\x5a');
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // No fflush of our own: the commit pushes the stream's buffer out as well.
    EXPECT_EQ(platform::commitToDisk(f), 0);
    EXPECT_EQ(readFile(path), bytes) << "visible to another reader before the close";
    fclose(f);

    // A pipe cannot be committed.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* p = fdopen(fds[1], "w");
    // The pipe can take writes but has no disk to commit to, so the call must return -1.
    EXPECT_EQ(platform::commitToDisk(p), -1);
    fclose(p);
    close(fds[0]);
}

TEST(PlatformFile, FirstByteLockBlocksASecondProcessUntilReleased)
{
    ScratchDir dir;
    const std::string path = dir / "dbconfig.lock";
    const std::string order = dir / "order";
    writeFile(path, "");  // locking byte 0 of an empty file works as well
    FILE* mine = fopen(path.c_str(), "r+");
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(platform::lockFirstByte(fileno(mine)), 0);

    // The child opens the file on its own, so its lock competes with the parent's. Return codes 2
    // and 3 tell an open failure from a lock failure.
    ForkedChild child([&](int report) {
        FILE* f = fopen(path.c_str(), "r+");
        if (!f)
            return 2;
        writeAll(report, "waiting\n");
        if (platform::lockFirstByte(fileno(f)) != 0)
            return 3;
        appendLine(order, "child locked");
        writeAll(report, "locked\n");
        platform::unlockFirstByte(fileno(f));
        fclose(f);
        return 0;
    });
    ASSERT_EQ(child.readLine(), "waiting");
    // The parent writes its line before unlocking. If the child had not really blocked, its line
    // would come first and the order check would fail.
    waitUntilBlocked(child);
    appendLine(order, "parent unlocks");
    ASSERT_EQ(platform::unlockFirstByte(fileno(mine)), 0);
    EXPECT_EQ(child.readLine(), "locked");
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(readFile(order), "parent unlocks\nchild locked\n");

    // With the child gone the lock is free again.
    EXPECT_EQ(platform::lockFirstByte(fileno(mine)), 0);
    EXPECT_EQ(platform::unlockFirstByte(fileno(mine)), 0);
    fclose(mine);
}

TEST(PlatformFile, LockOfAKilledProcessIsReleased)
{
    ScratchDir dir;
    const std::string path = dir / "store.lock";
    writeFile(path, "x");
    ForkedChild holder([&](int report) {
        FILE* f = fopen(path.c_str(), "r+");
        if (!f || platform::lockFirstByte(fileno(f)) != 0)
            return 2;
        writeAll(report, "held\n");
        for (;;)
            pause();
    });
    ASSERT_EQ(holder.readLine(), "held");
    holder.kill(SIGKILL);
    // A death by SIGKILL is reported as 128 + SIGKILL.
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    FILE* f = fopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    // The lock went away with the killed holder, so a fresh open locks at once.
    EXPECT_EQ(platform::lockFirstByte(fileno(f)), 0);
    fclose(f);
}

TEST(PlatformFile, LockOnABadDescriptorFails)
{
    EXPECT_EQ(platform::lockFirstByte(-1), -1);
    EXPECT_EQ(platform::unlockFirstByte(-1), -1);
}

TEST(PlatformFile, CopyRemoveRename)
{
    ScratchDir dir;
    writeFile(dir / "A20101015.frm", "definition");
    writeFile(dir / "backup.frm", "older and longer contents");
    // Copying over a longer file must leave only the new contents.
    EXPECT_TRUE(platform::copyFile(dir / "A20101015.frm", dir / "backup.frm"));
    EXPECT_EQ(readFile(dir / "backup.frm"), "definition");
    // A failed copy must not create the destination.
    EXPECT_FALSE(platform::copyFile(dir / "missing.frm", dir / "x.frm"));
    EXPECT_FALSE(platform::fileExists(dir / "x.frm"));

    EXPECT_EQ(platform::renameFile(dir / "backup.frm", dir / "renamed.frm"), 0);
    EXPECT_FALSE(platform::fileExists(dir / "backup.frm"));
    EXPECT_EQ(readFile(dir / "renamed.frm"), "definition");
    // Renaming over an existing file replaces it, as the status file protocol needs.
    writeFile(dir / "status_tmp", "new");
    EXPECT_EQ(platform::renameFile(dir / "status_tmp", dir / "renamed.frm"), 0);
    EXPECT_EQ(readFile(dir / "renamed.frm"), "new");
    // Renaming a missing file returns -1.
    EXPECT_EQ(platform::renameFile(dir / "gone", dir / "other"), -1);

    EXPECT_EQ(platform::removeFile(dir / "renamed.frm"), 0);
    EXPECT_FALSE(platform::fileExists(dir / "renamed.frm"));
    // Removing the same file twice fails the second time with -1.
    EXPECT_EQ(platform::removeFile(dir / "renamed.frm"), -1);
}
