// The walks beside the loader's readers: days with unread data, the next day, the devices of an
// account and the bytes of a day not yet read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "bulkfeed/reader/loader_walks.h"
#include "common/logstore/result_codes.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "support/bulkfeed/loader_day.h"
#include "support/bulkfeed/source_log.h"
#include "support/run_log_capture.h"

namespace {

// Source name carried by every log line that hasSourceLine checks for below.
const char* const kSource = "loaderreader";

// Reads the whole day's type and saves the position at its end.
void readAll(const LoaderDay& day, char letter)
{
    // Drain returns 2 once nothing more is readable, and saving the read position's record id
    // commits every record handed out, so the walks see the type as read to its end.
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory(letter).c_str()), 0);
    ASSERT_EQ(r.drain(), 2);
    ASSERT_EQ(r->saveReadStatus(r->readPosition().recordid), 0);
}

}  // namespace

TEST(LoaderWalks, NewLogDatesRunFromTheOldestDayWithUnreadData)
{
    RunLogCapture log;
    LoaderDay day;
    const std::string device = day.deviceDirectory();
    std::vector<int> dates;
    ASSERT_TRUE(platform::makeDirectories(device));
    // A device directory with no day directories gives 2, not 0 with an empty list.
    EXPECT_EQ(getNewLogDates(device.c_str(), dates), 2);

    for (int d : {20101013, 20101014, 20101015}) {
        day.setDay(d);
        day.writeData('T', 0, {sequencedBlock('T', 1, 2)});
    }
    // Each of these has a directory where data file 0 of type T would be, and none of them turns
    // up in the dates.
    for (const char* notADay : {"20000101", "2010101", "readme12"})
        ASSERT_TRUE(platform::makeDirectories(device + "/" + notADay + "/T/0"));
    EXPECT_EQ(getNewLogDates(device.c_str(), dates), 0);
    EXPECT_EQ(dates, (std::vector<int>{20101013, 20101014, 20101015}));

    // Day 13 read to its end: the list starts at 14.
    day.setDay(20101013);
    readAll(day, 'T');
    EXPECT_EQ(getNewLogDates(device.c_str(), dates), 0);
    EXPECT_EQ(dates, (std::vector<int>{20101014, 20101015}));

    for (int d : {20101014, 20101015}) {
        day.setDay(d);
        readAll(day, 'T');
    }
    // With every day read to its end, the walk returns -1 and leaves the list empty.
    EXPECT_EQ(getNewLogDates(device.c_str(), dates), -1);
    EXPECT_TRUE(dates.empty());
    // A day read to its end has new data again once its writer appends.
    day.appendBlock('T', 0, sequencedBlock('T', 3, 1));
    // The day was last set to the 15th, so only that day comes back.
    EXPECT_EQ(getNewLogDates(device.c_str(), dates), 0);
    EXPECT_EQ(dates, (std::vector<int>{20101015}));
    // A null device path fails with 3, the same code the reader's open gives for a missing path.
    EXPECT_EQ(getNewLogDates(nullptr, dates), 3);
}

TEST(LoaderWalks, NextDateIsTheSmallestLaterDayDirectory)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day(20101014);
    day.writeData('A', 0, {sequencedBlock('A', 1, 1)});
    const std::string device = day.deviceDirectory();
    // The names with extra characters are not days, and the 13th is earlier than the open day.
    for (const char* name : {"20101013", "20101017", "20101016", "2010101x", "20101015x"})
        ASSERT_TRUE(platform::makeDirectories(device + "/" + name));
    // The 15th is a plain file, so it is passed over even though it follows the 14th; the 16th is
    // the smallest later day directory.
    writeFile(device + "/20101015", "a file, not a day");

    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('A').c_str()), 0);
    int date = 0;
    EXPECT_EQ(getNextDate(r.reader(), date), 0);
    EXPECT_EQ(date, 20101016);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource, "next date 20101016"));

    LoaderDay last(20101231);
    last.writeData('A', 0, {sequencedBlock('A', 1, 1)});
    ReaderUnderTest lastReader;
    ASSERT_EQ(lastReader->open(last.typeDirectory('A').c_str()), 0);
    // No later day exists beside the 31st, so the walk gives -1.
    EXPECT_EQ(getNextDate(lastReader.reader(), date), -1);
    ASSERT_EQ(lastReader->close(), 0);
    // Removing the whole device after close makes the directory scan itself fail, a different
    // result from having no later day.
    std::filesystem::remove_all(last.deviceDirectory());
    EXPECT_EQ(getNextDate(lastReader.reader(), date), logstore::kOpenDirFailed);
    LoaderReader unopened;
    // A reader that was never opened has no day to start from and fails with 3.
    EXPECT_EQ(getNextDate(unopened, date), 3);
}

// Only directories whose name begins with "devid_" are devices; a plain file of that name is not.
TEST(LoaderWalks, DevicesAreTheDirectoriesWithTheDevicePrefix)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    ScratchDir dir;
    std::string account = dir / "log_data/acct";
    for (const char* name : {"devid_x", "devid_", "xdevid_z", "oprlog"})
        ASSERT_TRUE(platform::makeDirectories(account + "/" + name));
    writeFile(account + "/devid_y", "not a device");
    // The walk appends to the vector rather than replacing it, so the entry already there stays
    // first; only the found entries are sorted, since their order is not fixed.
    std::vector<std::string> ids = {"kept"};
    EXPECT_EQ(getDeviceIDByAccount(account.c_str(), ids), 0);
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"kept", "devid_", "devid_x"}));

    // The change check builds the directory with a backslash before the account.
    ids.clear();
    std::string mixed = dir / "log_data\\acct";
    // Both devid_ directories are found through the mixed separators too.
    EXPECT_EQ(getDeviceIDByAccount(mixed.c_str(), ids), 0);
    EXPECT_EQ(ids.size(), 2u);

    ids.clear();
    // A missing account directory is not a failure: 0 with nothing added, and an info line naming
    // the pattern it tried to open.
    EXPECT_EQ(getDeviceIDByAccount((dir / "log_data/none").c_str(), ids), 0);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_INFO, kSource, "open dir fail " + (dir / "log_data/none/*")));
}

TEST(LoaderWalks, LeftSizeCountsWhatTheLoaderHasNotReadInEveryType)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    day.writeData('A', 0, {sequencedBlock('A', 1, 3)});
    day.writeData('A', 1, {sequencedBlock('A', 4, 3)});
    day.writeData('F', 0, {sequencedBlock('F', 1, 2), sequencedBlock('F', 3, 2)});
    uint64_t a0 = 0, a1 = 0, f0 = 0;
    ASSERT_TRUE(platform::fileSize(day.dataFile('A', 0), a0));
    ASSERT_TRUE(platform::fileSize(day.dataFile('A', 1), a1));
    ASSERT_TRUE(platform::fileSize(day.dataFile('F', 0), f0));

    uint64_t size = 0;
    // No status is saved for any type yet, so the whole of every data file counts, headers
    // included.
    EXPECT_EQ(getLeftSize(day.dayDirectory().c_str(), &size), 0);
    EXPECT_EQ(size, a0 + a1 + f0);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource,
                              day.dayDirectory() + " left size " + std::to_string(a0 + a1 + f0)));

    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    // One read hands out only F's first block, and saving 2 commits it, so F still owes the bytes
    // after the committed offset.
    ASSERT_EQ(r.read(), 0);
    ASSERT_EQ(r->saveReadStatus(2), 0);
    readAll(day, 'A');
    EXPECT_EQ(getLeftSize(day.dayDirectory().c_str(), &size), 0);
    // A has been read to its end and adds nothing to the total.
    EXPECT_EQ(size, f0 - r->committed().offset);

    // A day directory that does not exist gives -1 with an error line, while a null path gives the
    // invalid-argument code.
    EXPECT_EQ(getLeftSize((day.dayDirectory() + "9").c_str(), &size), -1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "getLeftSize " + day.dayDirectory() + "9 not exist"));
    EXPECT_EQ(getLeftSize(nullptr, &size), logstore::kInvalidArgument);
}
