// Read-status files: names, directories, reading and the crash-safe replacement.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "common/logstore/byte_codec.h"
#include "common/logstore/crc.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

std::string statusBytes(uint32_t fileid, uint32_t offset, uint32_t recordid)
{
    std::string body;
    appendU32(body, fileid);
    appendU32(body, offset);
    appendU32(body, recordid);
    std::string all;
    appendU32(all, CCrc().compute(body.data(), body.size()));
    return all + body;
}

}  // namespace

TEST(StatusFileName, JoinsDayReadStatusReaderAndLetter)
{
    char buf[256];
    ASSERT_EQ(getStatusFileName("loader", 'A', "base/log_data/acct/devid_1/20101015", buf), 0);
    EXPECT_STREQ(buf, "base/log_data/acct/devid_1/20101015/read_status/loader_A");
    ASSERT_EQ(getStatusFileName("midtable", 'T', "d", buf), 0);
    EXPECT_STREQ(buf, "d/read_status/midtable_T");
}

TEST(StatusFileName, OverflowIsAnErrorNotACut)
{
    RunLogCapture log;
    char buf[256];
    std::string day(256 - std::string("/read_status/loader_A").size(), 'd');  // exactly 256 needed
    EXPECT_EQ(getStatusFileName("loader", 'A', day.c_str(), buf), logstore::kPathTooLong);
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(log.contains("SNPRINTF fail errno"));
    day.pop_back();
    EXPECT_EQ(getStatusFileName("loader", 'A', day.c_str(), buf), 0);
}

TEST(CreateDirs, CreatesOnlyPrefixesEndingInSlash)
{
    ScratchDir dir;
    EXPECT_EQ(createDirs((dir / "a/b/c/").c_str()), 0);
    EXPECT_TRUE(platform::isDirectory(dir / "a/b/c"));
    EXPECT_EQ(createDirs((dir / "x/y/last").c_str()), 0);
    EXPECT_TRUE(platform::isDirectory(dir / "x/y"));
    EXPECT_FALSE(platform::fileExists(dir / "x/y/last"));
    EXPECT_EQ(createDirs((dir / "a/b/c/").c_str()), 0);  // existing
}

TEST(CreateDirs, FailsWhenAPrefixIsAFile)
{
    ScratchDir dir;
    writeFile(dir / "plain", "x");
    EXPECT_EQ(createDirs((dir / "plain/sub/").c_str()), -1);
}

TEST(CreateReadStatus, MakesTheStatusDirectoryOfTheDay)
{
    ScratchDir dir;
    EXPECT_EQ(createReadStatusIfNotExist((dir / "20101015").c_str()), 0);
    EXPECT_TRUE(platform::isDirectory(dir / "20101015/read_status"));
}

TEST(StatusFile, SaveWritesCrcAndFieldsAndReadsBack)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string path = dir / "loader_A";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{3, 4096, 77}), 0);
    EXPECT_EQ(readFile(path), statusBytes(3, 4096, 77));
    EXPECT_TRUE(log.hasLine(LOG_DETAIL, "save " + path + " fileid 3, offset:4096, recordid 77"));

    FileStatus status{9, 9, 9};
    ASSERT_EQ(readFileStatus(path.c_str(), status), 0);
    EXPECT_EQ(status, (FileStatus{3, 4096, 77}));
    EXPECT_TRUE(log.hasLine(LOG_DETAIL, "read " + path + " fileid 3, offset 4096, recordid 77"));
    EXPECT_FALSE(platform::fileExists(path + "_tmp"));
    EXPECT_FALSE(platform::fileExists(path + "_bak"));
}

TEST(StatusFile, SaveReplacesAnExistingFile)
{
    ScratchDir dir;
    std::string path = dir / "loader_F";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{1, 100, 5}), 0);
    ASSERT_EQ(saveStatusFile(dir.path().c_str(), "loader_F", FileStatus{2, 28, 9}), 0);
    EXPECT_EQ(readFile(path), statusBytes(2, 28, 9));
    EXPECT_FALSE(platform::fileExists(path + "_bak"));
}

TEST(StatusFile, MissingFileIsSilent)
{
    ScratchDir dir;
    RunLogCapture log;
    FileStatus status;
    EXPECT_EQ(readFileStatus((dir / "loader_A").c_str(), status), logstore::kStatusMissing);
    EXPECT_EQ(log.text(), "");
}

struct DamagedCase {
    const char* name;
    size_t keep;          // bytes of a valid file kept
    bool flipCrc;
    int expected;
    const char* message;  // after the path
};

// Cases are shown by name in test listings, not as raw bytes.
inline void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedStatusFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedStatusFile, IsReportedSoTheCallerUsesTheDefault)
{
    ScratchDir dir;
    RunLogCapture log;
    const DamagedCase& c = GetParam();
    std::string bytes = statusBytes(4, 500, 12).substr(0, c.keep);
    if (c.flipCrc)
        bytes[0] = char(bytes[0] ^ 1);
    std::string path = dir / "loader_T";
    writeFile(path, bytes);
    FileStatus status;
    EXPECT_EQ(readFileStatus(path.c_str(), status), c.expected);
    EXPECT_EQ(status, FileStatus{});  // untouched: still the default position
    EXPECT_TRUE(log.contains(std::string(c.message) + path)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedStatusFile,
    ::testing::Values(DamagedCase{"fifteenBytes", 15, false, -1, "read file status fail "},
                      DamagedCase{"threeBytes", 3, false, -1, "read crc fail "},
                      DamagedCase{"empty", 0, false, -1, "read crc fail "},
                      DamagedCase{"badCrc", 16, true, -9979, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusFile, BadCrcMessageNamesThePath)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string path = dir / "midtable_A";
    std::string bytes = statusBytes(1, 0, 0);
    bytes[5] = char(bytes[5] ^ 0x40);
    writeFile(path, bytes);
    FileStatus status;
    EXPECT_EQ(readFileStatus(path.c_str(), status), logstore::kCrcOrWriteFailed);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, path + " crc not match"));
}

TEST(StatusFile, LeftoverBackupIsDeletedAndSaveSucceeds)
{
    ScratchDir dir;
    std::string path = dir / "loader_A";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{1, 28, 1}), 0);
    writeFile(path + "_bak", "stale backup of an interrupted save");
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{2, 56, 2}), 0);
    EXPECT_EQ(readFile(path), statusBytes(2, 56, 2));
    EXPECT_FALSE(platform::fileExists(path + "_bak"));
}

TEST(StatusFile, LeftoverBackupWithoutStatusFileIsNotConsulted)
{
    ScratchDir dir;
    std::string path = dir / "loader_A";
    writeFile(path + "_bak", statusBytes(5, 100, 50));
    FileStatus status;
    EXPECT_EQ(readFileStatus(path.c_str(), status), logstore::kStatusMissing);
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{0, 200, 3}), 0);
    EXPECT_EQ(readFile(path), statusBytes(0, 200, 3));
    EXPECT_FALSE(platform::fileExists(path + "_bak"));
}

TEST(StatusFile, LeftoverTemporaryIsOverwritten)
{
    ScratchDir dir;
    std::string path = dir / "loader_W";
    writeFile(path + "_tmp", std::string(40, 'g'));  // longer than a status file: must be truncated
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{7, 8, 9}), 0);
    EXPECT_EQ(readFile(path), statusBytes(7, 8, 9));
    EXPECT_FALSE(platform::fileExists(path + "_tmp"));
}

TEST(StatusFile, FailedSaveLeavesThePreviousFile)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string path = dir / "loader_S";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{1, 2, 3}), 0);
    // A backup that cannot be deleted stops the save before the status file is touched.
    writeFile(path + "_bak/blocker", "x");
    EXPECT_EQ(saveStatus(path.c_str(), FileStatus{4, 5, 6}), logstore::kUnlinkFailed);
    EXPECT_TRUE(log.contains("unlink " + path + "_bak fail errno"));
    EXPECT_EQ(readFile(path), statusBytes(1, 2, 3));
}

TEST(StatusFile, UnwritableDirectoryFailsToOpenTemporary)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string path = dir / "no_such_dir/loader_A";
    EXPECT_EQ(saveStatus(path.c_str(), FileStatus{}), logstore::kOpenFailed);
    EXPECT_TRUE(log.contains("open " + path + "_tmp fail, errno 2"));
}

// The new status must be on the disk before it takes the status file's name: otherwise a power
// loss right after the rename could leave a status file without its bytes.
TEST(StatusFile, SaveCommitsTheNewStatusBeforeTheRename)
{
    ScratchDir dir;
    std::string path = dir / "loader_T";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{1, 2, 3}), 0);
    FakeEnv env;
    int commitsAtRename = -1;
    env.onRename = [&](const char* from, const char*) {
        if (from == path + "_tmp")
            commitsAtRename = env.commits;
    };
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{4, 5, 6}), 0);
    EXPECT_EQ(commitsAtRename, 1);
    EXPECT_EQ(readFile(path), statusBytes(4, 5, 6));
}

TEST(StatusFile, FailedCommitKeepsThePreviousStatus)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string path = dir / "loader_F";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{1, 2, 3}), 0);
    FakeEnv env;
    bool renamed = false;
    env.onCommit = [](FILE*) {
        errno = EIO;
        return -1;
    };
    env.onRename = [&](const char*, const char*) { renamed = true; };
    EXPECT_EQ(saveStatus(path.c_str(), FileStatus{4, 5, 6}), logstore::kCommitFailed);
    EXPECT_FALSE(renamed);
    EXPECT_TRUE(log.contains("_commit " + path + "_tmp fail errno 5"));
    EXPECT_EQ(readFile(path), statusBytes(1, 2, 3));
}

TEST(StatusFile, ReadFaultIsReportedAndNothingIsTaken)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string path = dir / "loader_Q";
    ASSERT_EQ(saveStatus(path.c_str(), FileStatus{1, 2, 3}), 0);
    FakeEnv env;
    // Only the status file fails to open: the run log opens its file through the same door.
    env.onOpen = [&path](const char* name, const char* mode) -> FILE* {
        if (path != name)
            return platform::systemEnv().openFile(name, mode);
        errno = EACCES;
        return nullptr;
    };
    FileStatus status{9, 9, 9};
    EXPECT_EQ(readFileStatus(path.c_str(), status), logstore::kOpenFailed);
    EXPECT_TRUE(log.contains("fopen " + path + " fail errno 13"));
    EXPECT_EQ(status, (FileStatus{9, 9, 9}));
}
