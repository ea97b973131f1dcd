// Days of a device: which exist, which hold unread data, and how many bytes are unread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/logstore/log_store_access.h"
#include "common/platform/directory.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {


void makeDir(const std::string& path) { ASSERT_TRUE(platform::makeDirectories(path)); }

std::string dataFile(const std::string& day, char type, unsigned n)
{
    return day + "/" + type + "/" + std::to_string(n / 100) + "/" + std::to_string(n) + ".dat";
}

void putFile(const std::string& day, char type, unsigned n, size_t bytes)
{
    writeFile(dataFile(day, type, n), std::string(bytes, 'd'));
}

void putStatus(const std::string& day, const char* reader, char type, FileStatus status)
{
    char name[256];
    ASSERT_EQ(createReadStatusIfNotExist(day.c_str()), 0);
    ASSERT_EQ(getStatusFileName(reader, type, day.c_str(), name), 0);
    ASSERT_EQ(saveStatus(name, status), 0);
}

int oldest(const char* reader, const std::string& day, int& date)
{
    date = 0;
    return getOldestDay(reader, day.c_str(), date);
}

}  // namespace

TEST(DayNames, EightCharactersAboveTheBound)
{
    EXPECT_TRUE(isDayName("20101015"));
    EXPECT_TRUE(isDayName("20000102"));
    EXPECT_FALSE(isDayName("20000101"));
    EXPECT_FALSE(isDayName("2010101"));
    EXPECT_FALSE(isDayName("readme12"));
    EXPECT_FALSE(isDayName("201010150"));
    EXPECT_FALSE(isDayName(""));
}

TEST(AllDates, KeepsDayDirectoriesSorted)
{
    ScratchDir dir;
    for (const char* name : {"20101015", "20000101", "2010101", "readme12", "20101014", "201010150", "read_status"})
        makeDir(dir / name);
    writeFile(dir / "20101016", "a file, not a day");
    std::vector<int> dates{1, 2, 3};
    ASSERT_EQ(getAllDates(dir.path().c_str(), dates), 0);
    EXPECT_EQ(dates, (std::vector<int>{20101014, 20101015}));
}

TEST(AllDates, UnreadableDirectoryGivesEmptyListAndSuccess)
{
    ScratchDir dir;
    RunLogCapture log;
    std::vector<int> dates{1};
    std::string missing = dir / "devid_9";
    EXPECT_EQ(getAllDates(missing.c_str(), dates), 0);
    EXPECT_TRUE(dates.empty());
    EXPECT_TRUE(log.hasLine(LOG_INFO, "open dir fail " + missing + "/*"));
}

// A listing that stops on a read error or cannot be closed is reported, never taken silently
// for the whole list: the days read so far come back with -1.
TEST(AllDates, ListingErrorsAreLoggedAndFailTheCall)
{
    struct Case {
        const char* name;
        int readError, closeError;
        std::vector<std::string> lines;
    } cases[] = {
        {"read error", 5, 0, {"FindNextFile error 5"}},
        {"close error", 0, 9, {"FindClose %/* fail, errno 9"}},
        {"both", 5, 9, {"FindNextFile error 5", "FindClose %/* fail, errno 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        RunLogCapture log;
        FakeEnv env;
        for (const char* day : {"20101014", "20101015", "20101016"})
            makeDir(dir / day);
        env.failListing(dir.path(), c.readError ? "20101016" : "", c.readError, c.closeError);
        std::vector<int> dates;
        EXPECT_EQ(getAllDates(dir.path().c_str(), dates), -1);
        EXPECT_EQ(dates, c.readError ? std::vector<int>({20101014, 20101015})
                                     : std::vector<int>({20101014, 20101015, 20101016}));
        for (std::string line : c.lines) {
            if (size_t at = line.find('%'); at != std::string::npos)
                line.replace(at, 1, dir.path());
            EXPECT_TRUE(log.hasLine(LOG_ERROR, line)) << line << "\n" << log.text();
        }
    }
}

TEST(OldestDay, EmptyDayHasNoUnreadDataAndGetsAStatusDirectory)
{
    ScratchDir dir;
    std::string day = dir / "20101015";
    makeDir(day);
    int date;
    EXPECT_EQ(oldest("loader", day, date), 0);
    EXPECT_TRUE(platform::isDirectory(day + "/read_status"));
}

TEST(OldestDay, FirstFileWithoutStatusIsUnread)
{
    ScratchDir dir;
    std::string day = dir / "devid_1/20101015";
    putFile(day, 'Q', 0, 28);
    int date;
    EXPECT_EQ(oldest("loader", day, date), 1);
    EXPECT_EQ(date, 20101015);
}

TEST(OldestDay, StatusAtTheEndOfTheLastFileMeansNothingUnread)
{
    ScratchDir dir;
    std::string day = dir / "20101015";
    putFile(day, 'A', 0, 300);
    putStatus(day, "loader", 'A', FileStatus{0, 300, 10});
    int date;
    EXPECT_EQ(oldest("loader", day, date), 0);

    putFile(day, 'A', 1, 28);  // the writer started the next file
    EXPECT_EQ(oldest("loader", day, date), 1);
    EXPECT_EQ(date, 20101015);
}

TEST(OldestDay, GrowthBeyondTheOffsetIsUnread)
{
    ScratchDir dir;
    std::string day = dir / "20101015";
    putFile(day, 'S', 0, 400);
    putStatus(day, "loader", 'S', FileStatus{0, 300, 10});
    int date;
    EXPECT_EQ(oldest("loader", day, date), 1);
}

TEST(OldestDay, EachReaderHasItsOwnPosition)
{
    ScratchDir dir;
    std::string day = dir / "20120320";
    putFile(day, 'T', 0, 500);
    putStatus(day, "midtable", 'T', FileStatus{0, 500, 0});
    int date;
    EXPECT_EQ(oldest("midtable", day, date), 0);
    EXPECT_EQ(oldest("loader", day, date), 1);
    EXPECT_EQ(date, 20120320);
}

TEST(OldestDay, DamagedStatusCountsAsReadingFromTheStart)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string day = dir / "20101015";
    putFile(day, 'F', 0, 200);
    writeFile(day + "/read_status/loader_F", std::string(15, '\0'));
    int date;
    EXPECT_EQ(oldest("loader", day, date), 1);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "readFileStatus fail " + day + "/read_status/loader_F"));
}

TEST(OldestDay, StatusNamingAMissingFileFails)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string day = dir / "20101015";
    makeDir(day);
    putStatus(day, "loader", 'W', FileStatus{4, 28, 0});
    int date;
    EXPECT_EQ(oldest("loader", day, date), -1);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "hasNewData " + dataFile(day, 'W', 4) + " fail"));
}

TEST(OldestDay, BackslashDayDirectoryStillYieldsTheDate)
{
    ScratchDir dir;
    putFile(dir / "acct/devid_1/20101016", 'I', 0, 60);
    std::string day = dir.path() + "\\acct\\devid_1\\20101016";
    int date;
    EXPECT_EQ(oldest("loader", day, date), 1);
    EXPECT_EQ(date, 20101016);
}

TEST(LeftSize, WithoutStatusCountsEveryFileUpToTheFirstGap)
{
    ScratchDir dir;
    std::string day = dir / "20101015";
    putFile(day, 'A', 0, 100);
    putFile(day, 'A', 1, 200);
    putFile(day, 'A', 3, 50);  // after a gap: not counted
    uint64_t size = 99;
    ASSERT_EQ(getLeftSizeOfType("loader", day.c_str(), 'A', size), 0);
    EXPECT_EQ(size, 300u);
}

TEST(LeftSize, StatusCountsTheRestOfItsFileAndLaterFiles)
{
    ScratchDir dir;
    std::string day = dir / "20101015";
    putFile(day, 'A', 0, 100);
    putFile(day, 'A', 1, 200);
    putFile(day, 'A', 2, 70);
    putStatus(day, "loader", 'A', FileStatus{1, 50, 9});
    putStatus(day, "midtable", 'A', FileStatus{2, 0, 0});
    uint64_t size = 0;
    ASSERT_EQ(getLeftSizeOfType("loader", day.c_str(), 'A', size), 0);
    EXPECT_EQ(size, 150u + 70u);
    ASSERT_EQ(getLeftSizeOfType("midtable", day.c_str(), 'A', size), 0);
    EXPECT_EQ(size, 70u);  // its offset 0 counts the whole file
}

TEST(LeftSize, FilesCrossIntoTheNextHundredDirectory)
{
    ScratchDir dir;
    std::string day = dir / "20101015";
    putFile(day, 'T', 99, 1000);
    putFile(day, 'T', 100, 333);
    putStatus(day, "loader", 'T', FileStatus{99, 1000, 5000});
    uint64_t size = 0;
    ASSERT_EQ(getLeftSizeOfType("loader", day.c_str(), 'T', size), 0);
    EXPECT_EQ(size, 333u);
}

TEST(LeftSize, OffsetBeyondTheFileCountsNothing)
{
    ScratchDir dir;
    std::string day = dir / "20101015";
    putFile(day, 'W', 0, 100);
    putStatus(day, "loader", 'W', FileStatus{0, 500, 1});
    uint64_t size = 0;
    ASSERT_EQ(getLeftSizeOfType("loader", day.c_str(), 'W', size), 0);
    EXPECT_EQ(size, 0u);
}

TEST(LeftSize, DamagedStatusCountsFromTheFirstFile)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string day = dir / "20101015";
    putFile(day, 'F', 0, 100);
    putFile(day, 'F', 1, 10);
    putStatus(day, "loader", 'F', FileStatus{1, 10, 3});
    std::string status = day + "/read_status/loader_F";
    std::string bytes = readFile(status);
    bytes[8] = char(bytes[8] ^ 1);
    writeFile(status, bytes);
    uint64_t size = 0;
    ASSERT_EQ(getLeftSizeOfType("loader", day.c_str(), 'F', size), 0);
    EXPECT_EQ(size, 110u);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, status + " crc not match"));
}

TEST(LeftSize, StatusNamingAMissingFileFails)
{
    ScratchDir dir;
    RunLogCapture log;
    std::string day = dir / "20101015";
    makeDir(day);
    putStatus(day, "loader", 'S', FileStatus{2, 28, 0});
    uint64_t size = 0;
    EXPECT_EQ(getLeftSizeOfType("loader", day.c_str(), 'S', size), -1);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "getFileSize fail"));
}
