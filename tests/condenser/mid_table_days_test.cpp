// The day walkers: which files of a device are handed to the per-file step, when a file is
// finished, where a type starts again, and when a device moves on to its next day.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/logstore/log_store_settings.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "support/condenser/mid_table_store.h"
#include "support/fake_env.h"
#include "support/condenser/recording_mid_table.h"
#include "support/run_log_capture.h"

namespace {

constexpr int kDay = 20120320;
constexpr int kLaterDay = 20120322;

// Trace lines on for the walker tests; they are part of what the walkers report.
class MidtableDays : public ::testing::Test {
protected:
    void SetUp() override { setDebugLevel(1); }
    void TearDown() override { setDebugLevel(0); }

    // A trace line of the walkers: level 4, "r hh:mm:ss, at Midtable:<line>" and the message.
    bool traced(const std::string& message) const { return hasTraceLine(log.text(), message); }

    RunLogCapture log;
    MidtableStore store;
    RecordingMidTable table;
};

// Loads the process-wide settings from a scratch file for the life of the object.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& text)
    {
        writeFile(m_dir / "logconfig.ini", text);
        loadLogStoreSettings(m_dir / "logconfig.ini");
    }
    ~SettingsFile() { loadLogStoreSettings(m_dir / "missing.ini"); }

private:
    ScratchDir m_dir;
};

}  // namespace

TEST_F(MidtableDays, LastFileWaitsUntilOldEnoughOrFollowed)
{
    struct Case {
        const char* name;
        time_t age;         // seconds since 2.dat last changed
        int fileLife;       // maxFileLife in the settings file, 0: none given (300)
        bool takesFile2;
    } cases[] = {
        {"10 s old", 10, 0, false},
        {"400 s old", 400, 0, true},
        {"100 s old", 100, 0, false},
        {"100 s old, maxFileLife 60", 100, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture caseLog;
        MidtableStore caseStore;
        SettingsFile settings(c.fileLife ? "[loger]\nmaxFileLife = " + std::to_string(c.fileLife) + "\n" : "");
        RecordingMidTable caseTable;
        caseTable.setDevice(caseStore.device(), "7");
        caseStore.writeStatus(kDay, 'F', 0);
        for (uint32_t n = 0; n < 2; ++n)
            caseStore.writeData(kDay, 'F', n, 2);  // freshly written: only the next file makes them ready
        caseStore.writeData(kDay, 'F', 2, c.age);

        EXPECT_TRUE(caseTable.MakeMidTableForDay(kDay));
        std::vector<FileVisit> expected{{caseStore.device(), kDay, 'F', 1}};
        if (c.takesFile2)
            expected.push_back({caseStore.device(), kDay, 'F', 2});
        EXPECT_EQ(caseTable.visits, expected);
        EXPECT_EQ(caseStore.savedFileId(kDay, 'F'), c.takesFile2 ? 2 : 1);
        EXPECT_EQ(hasTraceLine(caseLog.text(), "please wait, 2.dat not ready"), !c.takesFile2) << caseLog.text();
    }
}

TEST_F(MidtableDays, TypeWithoutValidStatusStartsAtFileZero)
{
    struct Case {
        const char* name;
        bool brokenStatus;
    } cases[] = {{"no status file", false}, {"status with a bad CRC", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture caseLog;
        MidtableStore caseStore;
        RecordingMidTable caseTable;
        caseTable.setDevice(caseStore.device(), "7");
        if (c.brokenStatus)
            caseStore.writeBrokenStatus(kDay, 'A');
        caseStore.writeData(kDay, 'A', 0);
        caseStore.writeData(kDay, 'A', 1);

        EXPECT_TRUE(caseTable.MakeMidTableForDay(kDay));
        std::vector<FileVisit> expected{{caseStore.device(), kDay, 'A', 0}, {caseStore.device(), kDay, 'A', 1}};
        EXPECT_EQ(caseTable.visits, expected);
        EXPECT_EQ(caseStore.savedFileId(kDay, 'A'), 1);
        EXPECT_EQ(caseLog.hasLine(2, caseStore.statusFile(kDay, 'A') + " is broken, will recreate"), c.brokenStatus);
    }
}

TEST_F(MidtableDays, FileOneHundredTwentyThreeIsFoundInDirectoryOne)
{
    table.setDevice(store.device(), "7");
    store.writeStatus(kDay, 'F', 122);
    store.writeData(kDay, 'F', 123);
    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_EQ(table.visits, std::vector<FileVisit>({{store.device(), kDay, 'F', 123}}));
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 123);
    EXPECT_TRUE(traced("last file no is 122"));
    EXPECT_TRUE(traced("check current file no is 123"));
}

TEST_F(MidtableDays, DeviceMovesToNextDayOnlyWhenCurrentDayHasNoMoreFiles)
{
    table.setDevice(store.device(), "7");
    store.writeData(kDay, 'A', 0);
    store.writeStatus(kDay, 'A', 0);  // everything of the current day is done
    store.writeData(kLaterDay, 'T', 0);
    table.setCurrentDay(store.device(), kDay);

    // A file after the last processed one keeps the device on its day, ready or not.
    store.writeData(kDay, 'F', 0, 5);
    EXPECT_TRUE(table.CheckCurrentDay());
    EXPECT_TRUE(table.visits.empty());
    EXPECT_EQ(table.currentDay(store.device()), kDay);
    EXPECT_FALSE(log.contains("change day to"));

    store.setAge(kDay, 'F', 0, MidtableStore::kOld);
    EXPECT_TRUE(table.CheckCurrentDay());
    EXPECT_EQ(table.visits, std::vector<FileVisit>({{store.device(), kDay, 'F', 0}}));
    EXPECT_EQ(table.currentDay(store.device()), kDay);

    // Nothing left: on to the next existing day, whose files the next call takes up.
    EXPECT_TRUE(table.CheckCurrentDay());
    EXPECT_TRUE(traced("no data, check day"));
    EXPECT_TRUE(log.hasLine(0, store.device() + " change day to 20120322"));
    EXPECT_EQ(table.currentDay(store.device()), kLaterDay);
    EXPECT_EQ(table.visits.size(), 1u);

    EXPECT_TRUE(table.CheckCurrentDay());
    EXPECT_EQ(table.visits.back(), (FileVisit{store.device(), kLaterDay, 'T', 0}));

    // The last day stays the current one.
    EXPECT_TRUE(table.CheckCurrentDay());
    EXPECT_EQ(table.currentDay(store.device()), kLaterDay);
}

TEST_F(MidtableDays, NewDeviceAsksForFullPassWhichTakesUpEveryDay)
{
    table.setDevice(store.device(), "7");
    store.writeData(kDay, 'T', 0);
    store.writeData(kLaterDay, 'A', 0);
    store.writeData(kLaterDay, 'F', 0);
    ASSERT_TRUE(platform::makeDirectories(store.device() + "/readme12"));  // not a day
    table.setLastFullCheck(store.device(), 1700000000);

    EXPECT_TRUE(table.CheckCurrentDay());
    EXPECT_TRUE(log.hasLine(0, "add a new dev path, need to check all devid"));
    EXPECT_EQ(table.lastFullCheck(store.device()), 0);
    EXPECT_TRUE(table.visits.empty());

    EXPECT_TRUE(table.CheckAllDate());
    std::vector<FileVisit> expected{{store.device(), kDay, 'T', 0},
                                    {store.device(), kLaterDay, 'A', 0},
                                    {store.device(), kLaterDay, 'F', 0}};
    EXPECT_EQ(table.visits, expected);
    EXPECT_EQ(table.currentDay(store.device()), kLaterDay);
    EXPECT_TRUE(traced("current day is 20120322"));
    EXPECT_TRUE(traced("start make midtable for 20120320"));
}

TEST_F(MidtableDays, BadRecordCrcEndsTheFileWhichThenCountsAsDone)
{
    ASSERT_TRUE(table.AllocBlockBuffers());
    table.readThrough = true;
    table.setDevice(store.device(), "7");
    auto blocks = MidtableStore::makeBlocks('A', 3, 6, 9);
    blocks[1].damage = lsw::BlockDamage::BadRecordCrc;
    blocks[1].damagedRecord = 2;
    store.writeData(kDay, 'A', 0, blocks);
    store.writeData(kDay, 'A', 1, MidtableStore::makeBlocks('A', 1, 4, 10));

    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_EQ(table.visits,
              std::vector<FileVisit>({{store.device(), kDay, 'A', 0}, {store.device(), kDay, 'A', 1}}));
    EXPECT_EQ(table.recordCounts, std::vector<uint64_t>({6 + 2, 4}));
    EXPECT_TRUE(log.hasLine(2, "crc not match"));
    EXPECT_TRUE(log.hasLine(2, "fillPath fail -1"));
    EXPECT_EQ(store.savedFileId(kDay, 'A'), 1);
}

// Spare bytes after the last record of a file's last block: the file is summarised once and
// the files after it follow in the same pass.
TEST_F(MidtableDays, SpareBytesAtTheEndOfAFileDoNotHoldUpTheType)
{
    ASSERT_TRUE(table.AllocBlockBuffers());
    table.readThrough = true;
    table.setDevice(store.device(), "7");
    auto blocks = MidtableStore::makeBlocks('F', 2, 5, 21);
    blocks[1].trailing = std::string(11, '\0');
    store.writeData(kDay, 'F', 0, blocks);
    store.writeData(kDay, 'F', 1, MidtableStore::makeBlocks('F', 1, 3, 22));

    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_EQ(table.visits,
              std::vector<FileVisit>({{store.device(), kDay, 'F', 0}, {store.device(), kDay, 'F', 1}}));
    EXPECT_EQ(table.recordCounts, std::vector<uint64_t>({10, 3}));
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 1);
}

TEST_F(MidtableDays, FailedFileIsRetriedFromItsStartInTheNextCycle)
{
    table.readThrough = true;
    table.failOnce = {{'F', 1}};
    table.setDevice(store.device(), "7");
    store.writeData(kDay, 'A', 0);
    for (uint32_t n = 0; n < 3; ++n)
        store.writeData(kDay, 'F', n, MidtableStore::makeBlocks('F', 2, 5, n));

    EXPECT_FALSE(table.CheckAllDate());
    EXPECT_TRUE(log.hasLine(1, "make midtable for 20120320 failed"));
    std::vector<FileVisit> first{{store.device(), kDay, 'A', 0},
                                 {store.device(), kDay, 'F', 0},
                                 {store.device(), kDay, 'F', 1}};
    EXPECT_EQ(table.visits, first);
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 0) << "the failed file is not marked processed";
    EXPECT_EQ(store.savedFileId(kDay, 'A'), 0) << "the other types go on";

    table.visits.clear();
    table.recordCounts.clear();
    EXPECT_TRUE(table.CheckCurrentDay());
    EXPECT_EQ(table.visits,
              std::vector<FileVisit>({{store.device(), kDay, 'F', 1}, {store.device(), kDay, 'F', 2}}));
    EXPECT_EQ(table.recordCounts, std::vector<uint64_t>({10, 10})) << "file 1 is read again whole";
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 2);
}

// A data file that exists but cannot be opened is left like an unfinished one, and the process
// goes on.
TEST_F(MidtableDays, FileThatCannotBeOpenedIsNotReady)
{
    table.readThrough = true;
    table.setDevice(store.device(), "7");
    store.writeData(kDay, 'F', 0);
    store.writeData(kDay, 'F', 1);
    const std::string blocked = store.dataFile(kDay, 'F', 1);
    // Exists and is old, but cannot be opened (as without read permission; tests run as root).
    FakeEnv env;
    env.onOpen = [&](const char* path, const char* mode) -> FILE* {
        if (blocked == path) {
            errno = EACCES;
            return nullptr;
        }
        return platform::systemEnv().openFile(path, mode);
    };

    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_EQ(table.visits, std::vector<FileVisit>({{store.device(), kDay, 'F', 0}}));
    EXPECT_TRUE(log.hasLine(2, "open " + blocked + " fail"));
    EXPECT_TRUE(traced("please wait, 1.dat not ready"));
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 0);
}

// A file saved without being read (all of its kinds converted already) is remembered like a
// read one: the next cycle does not take it up again.
TEST_F(MidtableDays, FileSavedWithoutReadingIsNotTakenUpAgain)
{
    table.setDevice(store.device(), "7");
    table.readThrough = true;
    store.writeData(kDay, 'T', 0);
    EXPECT_TRUE(table.MakeMidTableForDay(kDay));

    table.readThrough = false;
    store.writeData(kDay, 'T', 1);
    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_EQ(table.visits,
              std::vector<FileVisit>({{store.device(), kDay, 'T', 0}, {store.device(), kDay, 'T', 1}}));
}

// Whole cycles over one database with a fixed clock: a device's full pass that did not finish
// (a file failed, a file could not be opened, the day listing was cut) is made again in the next
// cycle, not half an hour later; a device whose pass finished waits for the interval.
class MidtableCycles : public MidtableDays {
protected:
    void SetUp() override
    {
        MidtableDays::SetUp();
        clock.setNow(time(nullptr));
        writeFile(store.logDataDirectory() + "dbinfo.conf", "dbcount=1\ndbname0=db1\n");
        table.useDatabases(store.logDataDirectory() + "dbinfo.conf", store.logDataDirectory());
    }
    // One cycle, two minutes after the last one; the visits of this cycle.
    std::vector<FileVisit> cycle()
    {
        clock.setNow(clock.now() + 120);
        table.visits.clear();
        table.runCycle();
        return table.visits;
    }
    // Full passes the device began so far: its "CheckAllDate for <device>" lines.
    size_t fullPasses(const std::string& device) const
    {
        std::istringstream lines(log.text());
        size_t n = 0;
        const std::string tail = "CheckAllDate for " + device;
        for (std::string line; std::getline(lines, line);)
            n += line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        return n;
    }

    FakeEnv clock;
    MidtableStore other = store.sibling("8");
};

TEST_F(MidtableCycles, FailedFullPassIsMadeAgainInTheNextCycle)
{
    table.failOnce = {{'F', 0}};
    store.writeData(kDay, 'F', 0);
    store.writeData(kLaterDay, 'A', 0);
    other.writeData(kDay, 'A', 1);
    other.writeData(kLaterDay, 'A', 0);

    EXPECT_FALSE(table.runCycle());
    EXPECT_EQ(store.savedFileId(kDay, 'F'), -1);
    EXPECT_EQ(cycle(), std::vector<FileVisit>({{store.device(), kDay, 'F', 0}}));
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 0);
    EXPECT_EQ(fullPasses(store.device()), 2u);
    EXPECT_EQ(fullPasses(other.device()), 1u) << "a finished pass waits for the interval";

    EXPECT_TRUE(cycle().empty());
    EXPECT_EQ(fullPasses(store.device()), 2u);
}

TEST_F(MidtableCycles, FileThatCouldNotBeOpenedIsTakenUpInTheNextCycle)
{
    store.writeData(kDay, 'F', 0);
    const std::string blocked = store.dataFile(kDay, 'F', 0);
    store.writeData(kLaterDay, 'A', 0);
    other.writeData(kDay, 'T', 0);
    // Exists and is old, but cannot be opened (as without read permission; tests run as root).
    FakeEnv env;
    env.onOpen = [&](const char* path, const char* mode) -> FILE* {
        if (blocked == path) {
            errno = EACCES;
            return nullptr;
        }
        return platform::systemEnv().openFile(path, mode);
    };

    EXPECT_TRUE(table.runCycle());
    EXPECT_TRUE(log.hasLine(2, "open " + blocked + " fail"));

    env.onOpen = nullptr;
    EXPECT_EQ(cycle(), std::vector<FileVisit>({{store.device(), kDay, 'F', 0}}));
    EXPECT_EQ(fullPasses(store.device()), 2u);
    EXPECT_EQ(fullPasses(other.device()), 1u);
}

TEST_F(MidtableCycles, CutDayListingIsListedAgainInTheNextCycle)
{
    store.writeData(kLaterDay, 'A', 0);
    EXPECT_TRUE(table.runCycle());
    EXPECT_EQ(table.currentDay(store.device()), kLaterDay);

    // A file of an earlier day turns up; the next full pass lists the days without that day.
    store.writeData(kDay, 'F', 0);
    clock.setNow(clock.now() + 1800);
    clock.failListing(store.device(), std::to_string(kDay), 5);
    EXPECT_TRUE(cycle().empty());
    EXPECT_EQ(fullPasses(store.device()), 2u);

    clock.onReadDirectory = nullptr;
    EXPECT_EQ(cycle(), std::vector<FileVisit>({{store.device(), kDay, 'F', 0}}));
}

// A device list cut short by a read error is reported; the devices read before it are still
// taken up.
TEST_F(MidtableDays, CutDeviceListingIsReported)
{
    FakeEnv env;
    const std::string db = store.device().substr(0, store.device().rfind('/'));
    store.writeData(kDay, 'T', 0);
    ASSERT_TRUE(platform::makeDirectories(db + "/devid_8/20120320"));
    env.failListing(db, "devid_8", 5);
    EXPECT_TRUE(table.runDatabase(db));
    EXPECT_TRUE(log.hasLine(2, "FindNextFile error 5")) << log.text();
    EXPECT_EQ(table.visits, std::vector<FileVisit>({{store.device(), kDay, 'T', 0}}));
}

// A day listing cut short by a read error may lack days: the device neither moves past a day it
// did not see nor takes an earlier day for its latest.
TEST_F(MidtableDays, CutDayListingDoesNotMoveTheDevice)
{
    FakeEnv env;
    const int middle = 20120321;
    table.setDevice(store.device(), "7");
    store.writeData(middle, 'A', 0);
    store.writeData(kLaterDay, 'A', 0);
    table.setCurrentDay(store.device(), kDay);
    env.failListing(store.device(), std::to_string(middle), 5);
    table.ChangeDay();
    EXPECT_EQ(table.currentDay(store.device()), kDay);
    EXPECT_FALSE(log.contains("change day to")) << log.text();

    table.setCurrentDay(store.device(), kLaterDay);
    env.failListing(store.device(), std::to_string(kLaterDay), 5);
    table.CheckAllDate();
    EXPECT_EQ(table.currentDay(store.device()), kLaterDay);
    EXPECT_EQ(table.visits, std::vector<FileVisit>({{store.device(), middle, 'A', 0}}));
    EXPECT_TRUE(log.hasLine(2, "FindNextFile error 5"));
}

TEST_F(MidtableDays, TraceLinesOnlyWithDebugBitZero)
{
    table.setDevice(store.device(), "7");
    setDebugLevel(2);
    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_FALSE(log.contains("Midtable:")) << log.text();
    setDebugLevel(3);
    EXPECT_TRUE(table.MakeMidTableForDay(kDay));
    EXPECT_TRUE(traced("check log type is T"));
    EXPECT_TRUE(traced("last file no is -1"));
}
