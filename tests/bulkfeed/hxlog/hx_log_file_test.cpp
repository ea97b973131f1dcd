// The fixed-line log: the bytes of a line, the day's file beside the program, the 4 MiB ring,
// the change of day, and failures reported rather than hidden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bulkfeed/hxlog/hx_log_file.h"
#include "support/fake_env.h"
#include "support/scratch_dir.h"

namespace {

constexpr time_t k20101015_093005 = 1287135005;  // 2010-10-15 09:30:05 UTC
// Adding one day in seconds crosses midnight, because TZ is set to UTC.
constexpr time_t kDay = 86400;

class HxLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixing the zone makes the day file names and the time field follow the epoch constants
        // on any host.
        setenv("TZ", "UTC", 1);
        tzset();
        env.setNow(k20101015_093005);
    }
    // Day files are named YYYYMMDD.log under log in the given directory.
    std::string dayFile(const char* day) const { return scratch / (std::string("log/") + day + ".log"); }

    ScratchDir scratch;
    FakeEnv env;
};

// Each line is exactly 256 bytes. The source starts at 0, the code byte is at 20, HH:MM:SS starts
// at 24, and the formatted message starts at 36. CRLF fills the last two bytes, and every other
// byte is NUL.
TEST_F(HxLogFile, LineLayout)
{
    CHxLogFile log(scratch.path() + "/");
    ASSERT_EQ(log.Write("MySQLLoader", '4', "error delete bak file return %d last error no.:%d", 0, 2), 0);
    const std::string text = readFile(dayFile("20101015"));
    ASSERT_EQ(text.size(), 256u);
    std::string expected(256, '\0');
    expected.replace(0, 11, "MySQLLoader");
    expected[20] = '4';
    expected.replace(24, 8, "09:30:05");
    const std::string message = "error delete bak file return 0 last error no.:2";
    expected.replace(36, message.size(), message);
    expected[254] = '\r';
    expected[255] = '\n';
    EXPECT_EQ(text, expected);
}

// The source is cut to 20 characters, filling its field right up to the code byte. The message is
// cut to 217 characters, which leaves byte 253 NUL before CRLF.
TEST_F(HxLogFile, LongSourceAndMessageAreCutToTheirFields)
{
    CHxLogFile log(scratch.path());
    const std::string longMessage(300, 'm');
    ASSERT_EQ(log.Write("a_source_name_of_thirty_chars_", 'x', "%s", longMessage.c_str()), 0);
    const std::string text = readFile(dayFile("20101015"));
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(text.substr(0, 21), "a_source_name_of_thi" "x");  // no NUL between source and code
    EXPECT_EQ(text.substr(36, 217), std::string(217, 'm'));
    EXPECT_EQ(text.substr(253), std::string("\0\r\n", 3));
}

// Open creates the missing log directory. A second object opening the same day's file starts at
// its end, 256, so the first line is kept.
TEST_F(HxLogFile, MissingDirectoryIsCreatedAndRestartContinuesAtTheEnd)
{
    ASSERT_FALSE(std::filesystem::exists(scratch / "log"));
    {
        CHxLogFile log(scratch.path());
        ASSERT_EQ(log.Open(), 0);
        ASSERT_EQ(log.Write("first", '1', "one"), 0);
    }
    CHxLogFile again(scratch.path());
    ASSERT_EQ(again.Open(), 0);
    EXPECT_EQ(again.Position(), 256u);
    ASSERT_EQ(again.Write("second", '2', "two"), 0);
    const std::string text = readFile(dayFile("20101015"));
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(text.substr(256, 6), "second");
    EXPECT_EQ(text.substr(0, 5), "first");
}

// A file of 356 bytes is opened at the last whole line, position 256. The next line overwrites the
// partial 100 bytes, leaving exactly 512.
TEST_F(HxLogFile, LineTornByACrashIsWrittenOver)
{
    writeFile(dayFile("20101015"), std::string(256, 'a') + std::string(100, 'b'));
    CHxLogFile log(scratch.path());
    ASSERT_EQ(log.Open(), 0);
    EXPECT_EQ(log.Position(), 256u);
    ASSERT_EQ(log.Write("next", 'n', "after the tear"), 0);
    const std::string text = readFile(dayFile("20101015"));
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(text.substr(256, 4), "next");
}

// One line short of kRingSize, the file takes one more line, and the position wraps to 0. The next
// line then overwrites the oldest, and the file stays kRingSize bytes.
TEST_F(HxLogFile, RingWrapsAtFourMegabytes)
{
    writeFile(dayFile("20101015"), std::string(CHxLogFile::kRingSize - 256, 'o'));
    CHxLogFile log(scratch.path());
    ASSERT_EQ(log.Write("last", 'l', "fills the ring"), 0);
    EXPECT_EQ(log.Position(), 0u);
    ASSERT_EQ(log.Write("wrapped", 'w', "overwrites the oldest"), 0);
    EXPECT_EQ(log.Position(), 256u);
    const std::string text = readFile(dayFile("20101015"));
    ASSERT_EQ(text.size(), CHxLogFile::kRingSize);
    EXPECT_EQ(text.substr(0, 7), "wrapped");
    EXPECT_EQ(text.substr(256, 3), "ooo");
    EXPECT_EQ(text.substr(CHxLogFile::kRingSize - 256, 4), "last");

    // A full file found at start is written from its start.
    CHxLogFile reopened(scratch.path());
    // The file is replaced before Open, so Open finds a full ring and starts at 0.
    writeFile(dayFile("20101015"), std::string(CHxLogFile::kRingSize, 'o'));
    ASSERT_EQ(reopened.Open(), 0);
    EXPECT_EQ(reopened.Position(), 0u);
}

// Each Write checks the whole date, not just the day of the month. The next day and the 15th of
// the next month each get their own file.
TEST_F(HxLogFile, FirstLineOfANewDayGoesIntoItsFile)
{
    CHxLogFile log(scratch.path());
    ASSERT_EQ(log.Write("s", 'a', "before midnight"), 0);
    env.setNow(k20101015_093005 + kDay);
    ASSERT_EQ(log.Write("s", 'b', "after midnight"), 0);
    // Same day of the next month: a new day all the same.
    env.setNow(k20101015_093005 + 31 * kDay);
    ASSERT_EQ(log.Write("s", 'c', "a month later"), 0);
    EXPECT_EQ(readFile(dayFile("20101015")).size(), 256u);
    EXPECT_EQ(readFile(dayFile("20101016")).substr(36, 14), "after midnight");
    EXPECT_EQ(readFile(dayFile("20101115")).substr(36, 13), "a month later");
}

TEST_F(HxLogFile, FailedWriteIsReportedAndTheNextLineReopens)
{
    bool full = true;
    // While full is true, every open returns a device that takes no data, whatever path was asked
    // for.
    env.onOpen = [&](const char* path, const char* mode) {
        return full ? platform::systemEnv().openFile("/dev/full", "rb+") : platform::systemEnv().openFile(path, mode);
    };
    CHxLogFile log(scratch.path());
    // The failed write returns 12 rather than 0. Once opens reach the real path again, the next
    // Write reopens the day's file and succeeds.
    EXPECT_EQ(log.Write("s", 'x', "lost"), 12);
    full = false;
    EXPECT_EQ(log.Write("s", 'y', "kept"), 0);
    EXPECT_EQ(readFile(dayFile("20101015")).substr(36, 4), "kept");
}

TEST_F(HxLogFile, NoFileMeansNoLine)
{
    // A plain file named log stands where the directory belongs, so Open returns 10 and Write
    // returns -1 without writing a line.
    writeFile(scratch / "log", "a file where the directory should be");
    CHxLogFile log(scratch.path());
    EXPECT_EQ(log.Open(), 10);
    EXPECT_EQ(log.Write("s", 'x', "nowhere"), -1);
}

}  // namespace
