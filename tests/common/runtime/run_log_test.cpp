/*
 * Tests CRealTimeLog, which appends formatted lines to one text file per day under a program
 * directory and log subdirectory, and the shared-log functions that write to whichever run log is
 * installed. FakeEnv supplies the clock, so LogFixture can set the time, and each test controls
 * which day file is written and when a new day starts. A line holds a level letter, then the time
 * with hours, minutes and seconds padded with blanks, then the message cut to 1023 characters. log
 * and logAt return 1 when the line was written and 0 when the directory or file cannot be used.
 * The first message of a new day also deletes the oldest day files with the same prefix until at
 * most 29 older ones remain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/runtime/run_log.h"
#include "support/fake_env.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds a time_t from local calendar fields. The month here is 1-based and is converted for
// struct tm; tm_isdst -1 lets mktime choose daylight saving.
time_t localClock(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Computed once in the local time zone, so expected file names and times follow whatever zone the
// tests run in.
const time_t kMorning = localClock(2010, 10, 15, 9, 5, 3);

// A run log in a scratch program directory, its clock fixed at kMorning.
struct LogFixture {
    FakeEnv env;
    ScratchDir dir;
    // Files go to <dir>/log/bulkfeed, named by the prefix plus the year, month and day and .txt.
    CRealTimeLog log{dir.path(), "log/bulkfeed", "bulkfeed"};
    LogFixture() { env.setNow(kMorning); }
    std::string dayFile(const char* name = "bulkfeed20101015.txt") const
    {
        return readFile(dir / (std::string("log/bulkfeed/") + name));
    }
};

std::vector<std::string> sortedNames(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the day file name the log is expected to use: the year padded to four digits, month and
// day to two, taken from local time.
std::string dayName(const char* prefix, time_t when)
{
    char name[64];
    struct tm t {};
    localtime_r(&when, &t);
    snprintf(name, sizeof name, "%s%4d%02d%02d.txt", prefix, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return name;
}

}  // namespace

TEST(RunLog, LineFormatPadsTimeWithBlanks)
{
    LogFixture f;
    // directory() joins the program directory and the subdirectory and ends with a slash.
    EXPECT_EQ(f.log.directory(), f.dir.path() + "/log/bulkfeed/");
    EXPECT_EQ(f.log.log(LOG_INFO, " %s %d saved %u", "loaderreader", 120, 7u), 1);
    EXPECT_EQ(f.log.log(LOG_ERROR, "second"), 1);
    // Each time field is padded to two places with a blank, so single-digit hours, minutes and
    // seconds appear as " 9: 5: 3". The message follows the time with no separator, so it supplies
    // its own leading space.
    EXPECT_EQ(f.dayFile(), " i  9: 5: 3 loaderreader 120 saved 7\n"
                           " e  9: 5: 3second\n");
    f.env.setNow(localClock(2010, 10, 15, 23, 59, 10));
    EXPECT_EQ(f.log.log(LOG_DETAIL, "late"), 1);
    EXPECT_NE(f.dayFile().find(" d 23:59:10late\n"), std::string::npos);
}

TEST(RunLog, LevelNameIsTakenModuloFive)
{
    // Levels 5, 7 and 12 wrap to 0, 2 and 2. A level of -1 lands on r, the letter for 4, the same
    // as -1 + 5.
    struct Case {
        int level;
        const char* name;
    } cases[] = {{0, "i"}, {1, "w"}, {2, "e"}, {3, "d"}, {4, "r"}, {5, "i"}, {7, "e"}, {12, "e"}, {-1, "r"}};
    for (const Case& c : cases) {
        LogFixture f;
        ASSERT_EQ(f.log.log(c.level, "x"), 1);
        EXPECT_EQ(f.dayFile(), std::string(" ") + c.name + "  9: 5: 3x\n") << c.level;
    }
}

TEST(RunLog, LongMessageIsCutTo1023Characters)
{
    LogFixture f;
    std::string message;
    // A 26-letter cycle makes any shift or loss inside the kept part visible.
    for (int i = 0; i < 2000; ++i)
        message.push_back(char('a' + i % 26));
    ASSERT_EQ(f.log.log(LOG_ERROR, "%s", message.c_str()), 1);
    // The limit applies to the formatted message alone: 1023 of its characters follow the level
    // and time, then the newline.
    EXPECT_EQ(f.dayFile(), " e  9: 5: 3" + message.substr(0, 1023) + "\n");
}

TEST(RunLog, LogAtPrefix)
{
    LogFixture f;
    ASSERT_EQ(f.log.logAt(LOG_DEBUG, "midtable.cpp", 318, " ready %d", 3), 1);
    // logAt writes ", at " with the file and line between the time and the message.
    EXPECT_EQ(f.dayFile(), "r  9: 5: 3, at midtable.cpp:318 ready 3\n");
}

TEST(RunLog, CreatesMissingDirectoriesAndAppends)
{
    ScratchDir dir;
    const std::string base = dir / "R/hx";  // nothing of it exists yet
    CRealTimeLog log(base, "log/midtable", "condenser");
    FakeEnv env;
    env.setNow(kMorning);
    ASSERT_EQ(log.log(LOG_INFO, "one"), 1);
    ASSERT_EQ(log.log(LOG_INFO, "two"), 1);
    // Both lines go to the same day file, the second appended after the first.
    EXPECT_EQ(readFile(base + "/log/midtable/condenser20101015.txt"), " i  9: 5: 3one\n i  9: 5: 3two\n");
}

TEST(RunLog, UnusableDirectoryGivesZero)
{
    ScratchDir dir;
    // A regular file where the program directory should be: nothing can be created below it.
    writeFile(dir / "blocked", "not a directory");
    CRealTimeLog underFile(dir / "blocked", "log/bulkfeed", "bulkfeed");
    EXPECT_EQ(underFile.log(LOG_ERROR, "lost"), 0);
    // The blocking file is left unchanged.
    EXPECT_EQ(readFile(dir / "blocked"), "not a directory");

    // The day's file name taken by a directory: the file cannot be opened.
    CRealTimeLog dayIsDir(dir.path(), "log", "x");
    FakeEnv env;
    env.setNow(kMorning);
    // A directory with the day file's name makes the open fail, and logAt gives 0 as well.
    fs::create_directories(dir / "log/x20101015.txt");
    EXPECT_EQ(dayIsDir.log(LOG_ERROR, "lost"), 0);
    EXPECT_EQ(dayIsDir.logAt(LOG_ERROR, "f.cpp", 1, "lost"), 0);

    // An empty program directory also gives 0.
    CRealTimeLog nowhere("", "log", "x");
    EXPECT_EQ(nowhere.log(LOG_ERROR, "lost"), 0);
}

TEST(RunLog, FirstMessageOfTheDayPrunesToTwentyNineOlderFiles)
{
    const time_t today = localClock(2010, 3, 1, 0, 0, 5);
    // For each count, the oldest files are removed until 29 remain. With 35, the first 6 go; with
    // 30, one goes; with 29 or fewer, all stay.
    for (int older : {0, 28, 29, 30, 35}) {
        LogFixture f;
        const std::string logDir = f.dir / "log/bulkfeed";
        std::vector<std::string> oldNames;
        for (int i = 0; i < older; ++i) {
            oldNames.push_back(dayName("bulkfeed", localClock(2010, 1, 1 + i, 12, 0, 0)));
            writeFile(logDir + "/" + oldNames.back(), "old\n");
        }
        // Files outside the pattern are never touched.
        writeFile(logDir + "/other20000101.txt", "keep\n");
        writeFile(logDir + "/bulkfeed20000101.log", "keep\n");

        f.env.setNow(today);
        ASSERT_EQ(f.log.log(LOG_INFO, "new day"), 1);

        // The kept old files are the newest ones, with older - 29 dropped from the start of the
        // list. Today's new file and the two unrelated files complete the expected set.
        std::vector<std::string> expected(oldNames.begin() + std::max(0, older - 29), oldNames.end());
        expected.push_back("bulkfeed20000101.log");
        expected.push_back("bulkfeed20100301.txt");
        expected.push_back("other20000101.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedNames(logDir), expected) << older << " older files";
    }
}

TEST(RunLog, PrunesOnlyWhenTheDayChanges)
{
    LogFixture f;
    const std::string logDir = f.dir / "log/bulkfeed";
    for (int i = 0; i < 29; ++i)
        writeFile(logDir + "/" + dayName("bulkfeed", localClock(2010, 8, 1 + i, 12, 0, 0)), "old\n");
    f.env.setNow(localClock(2010, 9, 1, 23, 0, 0));
    ASSERT_EQ(f.log.log(LOG_INFO, "a"), 1);
    // The 29 old files plus today's make 30. None is removed, because 29 older ones are allowed.
    EXPECT_EQ(sortedNames(logDir).size(), 30u);
    // A stray file that appears later in the day is left alone until the next day begins.
    writeFile(logDir + "/bulkfeed20100731.txt", "stray\n");
    ASSERT_EQ(f.log.log(LOG_INFO, "b"), 1);
    // The stray file raises the count to 31, since a second message on the same day does not
    // prune.
    EXPECT_EQ(sortedNames(logDir).size(), 31u);

    f.env.setNow(localClock(2010, 9, 2, 0, 0, 1));
    // On the next day two files go, the stray one and the oldest original, leaving 30.
    ASSERT_EQ(f.log.log(LOG_INFO, "c"), 1);
    std::vector<std::string> names = sortedNames(logDir);
    ASSERT_EQ(names.size(), 30u);
    EXPECT_EQ(names.front(), "bulkfeed20100802.txt");
    EXPECT_EQ(names.back(), "bulkfeed20100902.txt");
    // The previous day's file keeps both of its lines.
    EXPECT_EQ(readFile(logDir + "/bulkfeed20100901.txt"), " i 23: 0: 0a\n i 23: 0: 0b\n");
}

TEST(RunLog, LineTimeAndDayFileComeFromOneClockReading)
{
    LogFixture f;
    // Every reading of the clock is one second later; the first is the last second of a day.
    struct TickingEnv : FakeEnv {
        time_t next = localClock(2010, 10, 15, 23, 59, 59);
        // Each call to now() returns one second more, so two clock readings for one line would
        // fall on either side of midnight.
        time_t now() override { return next++; }
    } ticking;
    ASSERT_EQ(f.log.log(LOG_INFO, "edge"), 1);
    std::string first = f.dayFile("bulkfeed20101015.txt");
    std::string second = f.dayFile("bulkfeed20101016.txt");
    // Either outcome is accepted if the line's time and its file agree. A line stamped on one day
    // must not land in the other day's file.
    EXPECT_TRUE((first == " i 23:59:59edge\n" && second.empty()) ||
                (first.empty() && second == " i  0: 0: 0edge\n"))
        << "15th: [" << first << "] 16th: [" << second << "]";
}

TEST(RunLog, SharedLogAddsTheSourcePrefixOnlyWhenTurnedOn)
{
    LogFixture f;
    // installRunLog sets the log that sharedLog and RUN_LOG write to. Installing nullptr before
    // the fixture ends leaves no pointer to its log behind.
    installRunLog(&f.log);
    setSharedLogSourcePrefix(true);
    // With the prefix on, the source name and number are written before the message, with spaces
    // around them.
    EXPECT_EQ(sharedLog(LOG_ERROR, "logreaderutility", 88, "Open %s failed", "1.dat"), 1);
    // RUN_LOG records the source line it is written on, so the expected number is taken from
    // __LINE__ on the line above the call.
    const int macroLine = __LINE__ + 1;
    EXPECT_EQ(RUN_LOG(LOG_INFO, "readstatus", "saved"), 1);
    setSharedLogSourcePrefix(false);
    // With the prefix off, the same call writes only the message, straight after the time.
    EXPECT_EQ(sharedLog(LOG_ERROR, "logreaderutility", 88, "Open %s failed", "1.dat"), 1);
    installRunLog(nullptr);
    EXPECT_EQ(f.dayFile(), " e  9: 5: 3 logreaderutility 88 Open 1.dat failed\n"
                           " i  9: 5: 3 readstatus " + std::to_string(macroLine) + " saved\n"
                           " e  9: 5: 3Open 1.dat failed\n");
}

TEST(RunLog, SharedLogLongMessageIsStillCut)
{
    LogFixture f;
    installRunLog(&f.log);
    setSharedLogSourcePrefix(true);
    std::string message(3000, 'm');
    EXPECT_EQ(sharedLog(LOG_ERROR, "loadaction", 5, "%s", message.c_str()), 1);
    setSharedLogSourcePrefix(false);
    installRunLog(nullptr);
    // The source prefix counts toward the 1023-character limit rather than being added after the
    // cut.
    std::string text = " loadaction 5 " + message;
    EXPECT_EQ(f.dayFile(), " e  9: 5: 3" + text.substr(0, 1023) + "\n");
}

TEST(RunLog, ConcurrentWritersNeverMixLines)
{
    LogFixture f;
    // Each line carries 100 copies of its thread's letter, so a line mixed from two threads would
    // fail the pattern or the letter check.
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&f, t] {
            for (int i = 0; i < kLines; ++i)
                f.log.log(LOG_DETAIL, " writer %d line %d %s", t, i, std::string(100, char('a' + t)).c_str());
        });
    for (auto& w : writers)
        w.join();
    std::istringstream in(f.dayFile());
    std::string line;
    std::vector<int> next(kThreads, 0);
    // The whole line must match, capturing the writer index, the line number and a run of one
    // letter.
    const std::regex shape(" d  9: 5: 3 writer ([0-9]) line ([0-9]+) ([a-d]{100})");
    int count = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[size_t(t)]++) << "lines of one writer stay in order";
        EXPECT_EQ(m[3].str(), std::string(100, char('a' + t)));
        ++count;
    }
    // Every line of every writer arrives, and none is lost.
    EXPECT_EQ(count, kThreads * kLines);
}
