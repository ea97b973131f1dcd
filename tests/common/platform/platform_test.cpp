/*
 * Exercises the platform layer against a real scratch directory and the running system: directory
 * listing, directory creation and removal, the disk-space query, the module path, local-time
 * conversion and the shell command runner. Each test builds its own ScratchDir, so files made by
 * one test never reach another. The listing helper turns listDirectory results into sorted name
 * strings, with a trailing slash for directories, so expectations can be written as plain vectors.
 * Where an independent source exists, results are compared with it: statvfs for disk space,
 * std::filesystem for existence, mktime for calendar fields and the shell's own $PPID for the
 * process id.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <vector>

#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "common/platform/disk.h"
#include "common/platform/module.h"
#include "common/platform/process.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// "name" or "name/" for directories, sorted.
std::vector<std::string> listing(const std::string& pattern)
{
    // listDirectory returns 0 on success. A failure is reported together with the pattern, so the
    // failing case can be identified.
    std::vector<platform::DirEntry> entries;
    EXPECT_EQ(platform::listDirectory(pattern, entries), 0) << pattern;
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name + (e.isDirectory ? "/" : ""));
    // Sorting makes the comparison independent of the order in which listDirectory returns
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(PlatformDirectory, ListsEntriesMatchingThePattern)
{
    ScratchDir dir;
    const std::string day = dir / "20101015/A/0";
    // The names probe the wildcard: text after .dat, a name that is exactly dat, and (below) a
    // directory whose name ends in .dat.
    for (const char* name : {"0.dat", "1.dat", "2.dat_tmp", "10.dat.bak", "readme.txt", "dat"})
        writeFile(day + "/" + name, "x");
    fs::create_directories(day + "/3.dat");
    fs::create_directories(day + "/sub");

    // The patterns show how matching works. A * matches any run, including an empty one. A ?
    // matches exactly one character, so 10.dat.bak is left out. A bare * also lists . and .. as
    // directories. Matching directories are listed like files.
    struct Case {
        std::string pattern;
        Names expected;
    } cases[] = {
        {day + "/*.dat*", {"0.dat", "1.dat", "10.dat.bak", "2.dat_tmp", "3.dat/"}},
        {day + "/*.dat", {"0.dat", "1.dat", "3.dat/"}},
        {day + "/?.dat", {"0.dat", "1.dat", "3.dat/"}},
        {day + "/*", {"../", "./", "0.dat", "1.dat", "10.dat.bak", "2.dat_tmp", "3.dat/", "dat", "readme.txt", "sub/"}},
        {day + "/nothing*", {}},
        // The system's path formats separate with "\\" as well.
        {dir.path() + "\\20101015\\A\\0\\*.txt", {"readme.txt"}},
        {dir / "20101015/*", {"../", "./", "A/"}},
    };
    // listing also expects a return of 0, so a pattern that matches nothing must succeed with an
    // empty list.
    for (const Case& c : cases)
        EXPECT_EQ(listing(c.pattern), c.expected) << c.pattern;
}

TEST(PlatformDirectory, MissingDirectoryFailsAndClearsTheList)
{
    ScratchDir dir;
    // The stale entry shows that the list is cleared on failure rather than left holding earlier
    // results.
    std::vector<platform::DirEntry> entries{{"stale", false}};
    EXPECT_EQ(platform::listDirectory(dir / "absent/*", entries), -1);
    EXPECT_TRUE(entries.empty());
    writeFile(dir / "file", "x");
    // A pattern below a regular file fails with -1 as well.
    EXPECT_EQ(platform::listDirectory(dir / "file/*", entries), -1);
}

// The end of a listing is not an error, whatever errno held before it.
TEST(PlatformDirectory, WholeListingReportsNoErrors)
{
    ScratchDir dir;
    for (int i = 0; i < 50; ++i)
        writeFile(dir / ("f" + std::to_string(i)), "x");
    std::vector<platform::DirEntry> entries;
    // Both error fields start at 7 and errno at EIO, so zeros afterwards prove that listDirectory
    // wrote them.
    platform::DirectoryErrors errors{7, 7};
    errno = EIO;
    EXPECT_EQ(platform::listDirectory(dir / "f*", entries, &errors), 0);
    EXPECT_EQ(entries.size(), 50u);
    EXPECT_EQ(errors.readError, 0);
    EXPECT_EQ(errors.closeError, 0);
}

TEST(PlatformDirectory, SymbolicLinkToADirectoryCountsAsDirectory)
{
    ScratchDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    writeFile(dir / "f", "x");
    fs::create_symlink(dir / "f", dir / "flink");
    // The pattern matches both links. Only the one whose target is a directory gets the trailing
    // slash; the link to a file counts as a file.
    EXPECT_EQ(listing(dir / "*link"), (Names{"flink", "link/"}));
}

TEST(PlatformDirectory, MakeDirectoriesCreatesMissingParents)
{
    ScratchDir dir;
    const std::string deep = dir / "log_data/acct/devid_7/20101015/read_status";
    EXPECT_FALSE(platform::isDirectory(deep));
    EXPECT_TRUE(platform::makeDirectories(deep));
    EXPECT_TRUE(platform::isDirectory(deep));
    EXPECT_TRUE(platform::makeDirectories(deep)) << "an existing directory is fine";
    // A trailing slash in the path is accepted.
    EXPECT_TRUE(platform::makeDirectories(dir / "trailing/slash/"));
    EXPECT_TRUE(platform::isDirectory(dir / "trailing/slash"));

    writeFile(dir / "plain", "x");
    EXPECT_FALSE(platform::makeDirectories(dir / "plain")) << "a file is not a directory";
    // A regular file in the middle of the path also fails, and the file is left as it is.
    EXPECT_FALSE(platform::makeDirectories(dir / "plain/below"));
    EXPECT_FALSE(platform::isDirectory(dir / "plain"));
    // An empty path is refused.
    EXPECT_FALSE(platform::makeDirectories(""));
}

TEST(PlatformDirectory, RemoveTreeRemovesEverythingBelowWithoutFollowingLinks)
{
    ScratchDir dir;
    writeFile(dir / "outside/kept", "x");
    writeFile(dir / "tree/a/b/file", "y");
    writeFile(dir / "tree/top", "z");
    // The link inside the tree points outside it, so removeTree must delete the link itself
    // without descending into its target.
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
    EXPECT_TRUE(platform::removeTree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir / "outside/kept")) << "a link's target stays";
    EXPECT_TRUE(platform::removeTree(dir / "tree")) << "nothing left to remove";
    writeFile(dir / "single", "x");
    // A single regular file is removed too, so removeTree is not limited to directories.
    EXPECT_TRUE(platform::removeTree(dir / "single"));
    EXPECT_FALSE(fs::exists(dir / "single"));
}

TEST(PlatformDisk, FreeSpaceAgreesWithTheFileSystem)
{
    ScratchDir dir;
    platform::DiskSpace space;
    ASSERT_TRUE(platform::queryDiskSpace(dir.path(), space));
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &vfs), 0);
    // The total is block count times fragment size, the same product statvfs gives, so this check
    // is exact.
    EXPECT_EQ(space.total, uint64_t(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_GT(space.total, 0u);
    EXPECT_LE(space.totalFree, space.total);
    // The figures must nest: the space available to the caller lies within total free space, which
    // lies within the total.
    EXPECT_LE(space.availableToCaller, space.totalFree);
    // Free space moves with other writers; it stays within a few MiB of a second reading.
    const double freeNow = double(uint64_t(vfs.f_bfree) * vfs.f_frsize);
    // The allowed drift is 64 MiB.
    EXPECT_NEAR(double(space.totalFree), freeNow, 64.0 * 1024 * 1024);

    platform::DiskSpace none;
    // A path that does not exist makes the query fail.
    EXPECT_FALSE(platform::queryDiskSpace(dir / "absent", none));
}

TEST(PlatformModule, PathIsThisTestProgram)
{
    const std::string path = platform::modulePath();
    const std::string name = "/platform_test";
    ASSERT_GE(path.size(), name.size());
    // modulePath gives the full path of the running executable, so it ends in the test binary's
    // name.
    EXPECT_EQ(path.substr(path.size() - name.size()), name);
    const std::string directory = platform::moduleDirectory();
    // The directory is the canonical build directory's tests folder with a trailing slash.
    // modulePath is exactly that directory plus the file name.
    EXPECT_EQ(directory, fs::canonical(TEST_BINARY_DIR).string() + "/tests/");
    EXPECT_EQ(path, directory + "platform_test");
}

TEST(PlatformClock, LocalTimeMatchesTheCalendar)
{
    // tm_year counts years from 1900 and tm_mon counts months from 0. A tm_isdst of -1 lets mktime
    // decide daylight saving, so the round trip through localTime must return the same fields.
    struct tm t {};
    t.tm_year = 2010 - 1900;
    t.tm_mon = 9;
    t.tm_mday = 15;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    struct tm back = platform::localTime(when);
    EXPECT_EQ(back.tm_year, 110);
    EXPECT_EQ(back.tm_mon, 9);
    EXPECT_EQ(back.tm_mday, 15);
    EXPECT_EQ(back.tm_hour, 9);
    EXPECT_EQ(back.tm_min, 5);
    EXPECT_EQ(back.tm_sec, 3);
}

TEST(PlatformProcess, ProcessIdIsTheParentOfTheCommandsItRuns)
{
    int own = platform::processId();
    EXPECT_GT(own, 0);
    std::string output;
    int status = 0;
    ASSERT_TRUE(platform::runCommandCapture("echo $PPID", output, status));
    EXPECT_EQ(output, std::to_string(own) + "\n") << "the shell's parent is this process";
}

TEST(PlatformProcess, RunsCommandsThroughTheShell)
{
    ScratchDir dir;
    int status = 0;
    std::string output;
    // The command uses quotes, an escape and a semicolon, so a shell must interpret it. The
    // captured output keeps every line, including the final newline.
    ASSERT_TRUE(platform::runCommandCapture("printf 'a\\tb\\n'; echo second", output, status));
    EXPECT_EQ(output, "a\tb\nsecond\n");
    // status is a raw wait status, so it is decoded with WIFEXITED and WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // A non-zero exit still returns true, because it means the command ran. Output written before
    // the exit is kept.
    ASSERT_TRUE(platform::runCommandCapture("echo partial; exit 3", output, status));
    EXPECT_EQ(output, "partial\n");
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // runCommand returns the wait status directly. The touch shows that the command ran before it
    // exited with 4.
    int rc = platform::runCommand("touch '" + (dir / "made") + "'; exit 4");
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 4);
    EXPECT_TRUE(fs::exists(dir / "made"));
}
