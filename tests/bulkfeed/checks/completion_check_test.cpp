// The completeness check: gaps in the numbering of a type's data files, the newest eight days
// of a device, the walk over accounts and devices, and the alarm file in GBK for the front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulkfeed/checks/alarm_file.h"
#include "bulkfeed/checks/completion_check.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "support/bulkfeed/source_log.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"
#include "tools/account_writer/account_file_writer.h"

namespace {

// Tag that hasSourceLine expects on the check's own lines; the walk over accounts logs under
// "loadaction" instead.
const char* const kSource = "logreadercompletion";

// The alarm text in GBK (code page 936), as the front end reads it.
const std::string kAlarmGbk =
    "\xb7\xa2\xcf\xd6\xc8\xd5\xd6\xbe\xce\xc4\xbc\xfe\xc8\xb1\xca\xa7\xa3\xac\xc7\xeb\xc1\xaa"
    "\xcf\xb5"
    "Quorlen"
    "\xcf\xe0\xb9\xd8\xbf\xcd\xb7\xfe\xc8\xcb\xd4\xb1\xb4\xa6\xc0\xed\xa3\xa1";

// An installation "R": the program R/hx/bulkfeed, the front end's R/zoraz/temp, the store under
// R/base/log_data.
struct Installation {
    // Every path below is built under this scratch directory, so each case and test gets a tree of
    // its own.
    ScratchDir dir;
    explicit Installation(bool frontEnd = true)
    {
        // Passing false leaves R/zoraz/temp absent, which is how a test makes the alarm write
        // fail.
        if (frontEnd) {
            EXPECT_TRUE(platform::makeDirectories(dir / "R/zoraz/temp"));
        }
    }
    // getAlarmFilePath derives the alarm path from this one, turning R/hx/bulkfeed into
    // R/zoraz/temp/mailbubble.ini.
    std::string module() const { return dir / "R/hx/bulkfeed"; }
    std::string alarmFile() const { return dir / "R/zoraz/temp/mailbubble.ini"; }
    std::string root() const { return dir / "R/base"; }
    std::string list() const { return dir / "R/hx/config/syncaccount.dat"; }
    std::string typeDirectory(const std::string& account, const std::string& device, int day, char type) const
    {
        // The type letter is one more directory level under the store's day directory.
        return logstore::dayDirectory(root(), account, device, day) + "/" + type;
    }
    // Empty data files of the given numbers.
    void files(const std::string& typeDir, const std::vector<uint32_t>& numbers) const
    {
        // Number n goes in subdirectory n/100, so 4 lands in type/0/4.dat and 150 in
        // type/1/150.dat.
        for (uint32_t n : numbers)
            writeFile(typeDir + "/" + std::to_string(n / 100) + "/" + std::to_string(n) + ".dat", "x");
    }
    AlarmNotice notice() const { return AlarmNotice{module(), ""}; }
};

// Both ends are included: range(0, 149) holds 150 numbers.
std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

}  // namespace

TEST(CompletionCheckType, GapsBelowTheHighestFileAreMissing)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> files;
        std::vector<uint32_t> missing;
        std::vector<uint32_t> emptyDirectories;
    };
    // Every number below the highest file is expected. With only 150, the numbers 0 to 149 are
    // missing. An empty directory 2 makes directories 0 and 1 count as expected full, so files 0
    // and 1 leave 2 to 199 missing.
    const std::vector<Case> cases = {
        {"one gap in directory 0", {0, 1, 2, 4}, {3}, {}},
        {"only file 150 in directory 1", {150}, range(0, 149), {}},
        {"no gap", range(0, 120), {}, {}},
        {"an empty later directory counts as full below it", range(0, 199), {}, {2}},
        {"an empty directory after a gap", {0, 1}, range(2, 199), {2}},
        {"no file directory", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture log;
        ScopedSourcePrefix prefix;
        Installation inst;
        // The path ends in "/F"; the substr below drops those two characters to get the day
        // directory that dataFilePath takes.
        std::string type = inst.typeDirectory("a", "1", 20101015, 'F');
        ASSERT_TRUE(platform::makeDirectories(type));
        inst.files(type, c.files);
        for (uint32_t d : c.emptyDirectories)
            ASSERT_TRUE(platform::makeDirectories(type + "/" + std::to_string(d)));
        AlarmNotice notice = inst.notice();
        // checkOneType returns 1 when any file is missing and 0 otherwise, including when there is
        // no file directory at all.
        EXPECT_EQ(checkOneType(type.c_str(), notice), c.missing.empty() ? 0 : 1);
        // One log line per missing number, so the count must match the expected list exactly.
        EXPECT_EQ(countLinesWith(log.text(), " missing "), int(c.missing.size()));
        for (uint32_t n : c.missing)
            EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource,
                                      "missing " + logstore::dataFilePath(type.substr(0, type.size() - 2), 'F', n)))
                << n;
        // The alarm file is written only when something is missing.
        EXPECT_EQ(platform::fileExists(inst.alarmFile()), !c.missing.empty());
    }
}

TEST(AlarmFile, WrittenInGbkBesideTheProgramsDirectory)
{
    Installation inst;
    std::string path;
    // A return of 0 means the path was built.
    ASSERT_EQ(getAlarmFilePath(inst.module().c_str(), path), 0);
    EXPECT_EQ(path, inst.alarmFile());
    ASSERT_EQ(getAlarmFilePath("/opt/bulkfeed", path), 0);
    EXPECT_EQ(path, "/opt/bulkfeedzoraz/temp/mailbubble.ini");  // no "hx": the whole path is the prefix

    EXPECT_EQ(alarmText(), kAlarmGbk);
    std::string type = inst.typeDirectory("a", "1", 20101015, 'A');
    inst.files(type, {1});
    AlarmNotice notice = inst.notice();
    // File 1 alone leaves 0 missing, so the check reports it and writes the alarm.
    EXPECT_EQ(checkOneType(type.c_str(), notice), 1);
    EXPECT_EQ(readFile(inst.alarmFile()), kAlarmGbk);  // the text alone, without a line end
}

// The front end's directory is missing: the alarm cannot be written, which is logged, and the
// check still reports every missing file of every type.
TEST(AlarmFile, MissingFrontEndDirectoryDoesNotStopTheCheck)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst(false);
    std::string day = logstore::dayDirectory(inst.root(), "a", "1", 20101015);
    // Type A lacks file 0 and type S lacks file 1: two missing files in two types.
    inst.files(day + "/A", {1});
    inst.files(day + "/S", {0, 2});
    AlarmNotice notice = inst.notice();
    // checkOneDate still returns 1 and goes on to S after A's alarm write fails.
    EXPECT_EQ(checkOneDate(day.c_str(), notice), 1);
    EXPECT_EQ(countLinesWith(log.text(), " missing "), 2);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "open " + inst.alarmFile() + " fail errno 2"));
    // The failed alarm write is logged once per type that had a missing file, hence two lines.
    EXPECT_EQ(countLinesWith(log.text(), "writeAlarmMail fail"), 2);
    EXPECT_FALSE(platform::fileExists(inst.alarmFile()));
}

TEST(CompletionCheckDevice, OnlyTheEightNewestDaysAreExamined)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst;
    std::string device = logstore::deviceDirectory(inst.root(), "a", "1");
    ASSERT_TRUE(platform::makeDirectories(device));
    AlarmNotice notice = inst.notice();
    // A device with no day directory returns 0.
    EXPECT_EQ(checkCompletion(device.c_str(), notice), 0);  // no day at all

    std::vector<int> days;
    // Days 20101001 to 20101020; 20101020 is the newest, so days[11] = 20101012 is the 9th newest
    // and days[12] the 8th.
    for (int d = 1; d <= 20; ++d)
        days.push_back(20101000 + d);
    // Files 0 and 1 in T are complete, so these days add no missing line on their own.
    for (int day : days)
        inst.files(logstore::dayDirectory(inst.root(), "a", "1", day) + "/T", {0, 1});
    // A gap in the 9th newest day is not looked at.
    inst.files(inst.typeDirectory("a", "1", days[20 - 9], 'W'), {1});
    EXPECT_EQ(checkCompletion(device.c_str(), notice), 0);
    EXPECT_EQ(countLinesWith(log.text(), " missing "), 0);
    // One in the 8th newest is.
    inst.files(inst.typeDirectory("a", "1", days[20 - 8], 'W'), {1});
    // W's file 1 in the 8th newest day leaves 0 missing: exactly one line.
    EXPECT_EQ(checkCompletion(device.c_str(), notice), 1);
    EXPECT_EQ(countLinesWith(log.text(), " missing "), 1);
}

TEST(CompletionCheck, EveryAccountAndDeviceIsWalked)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst;
    std::string error;
    ASSERT_TRUE(acw::writeAccountFile(inst.list(), 13056, {"a1", "a2", "", "a3"}, error)) << error;
    // Device 1 of a1 lacks file 1, device 2 is complete, and a3's Q lacks 0: two missing lines in
    // all.
    inst.files(inst.typeDirectory("a1", "1", 20101015, 'A'), {0, 2});
    inst.files(inst.typeDirectory("a1", "2", 20101015, 'A'), {0, 1});
    inst.files(inst.typeDirectory("a3", "1", 20101016, 'Q'), {1});
    // a2 has an account directory but no device in it, which is logged rather than treated as
    // missing data.
    ASSERT_TRUE(platform::makeDirectories(inst.root() + "/log_data/a2"));
    CompletionCheckPaths paths{inst.list(), inst.root(), inst.module()};
    // The walk returns 0 even though files are missing; the alarm file below carries the finding.
    EXPECT_EQ(CheckDatFileCompletion(paths), 0);
    EXPECT_EQ(countLinesWith(log.text(), " missing "), 2);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, "loadaction", "not find any devid in account a2"));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, "loadaction",
                              "check a3 devid_1 " + logstore::deviceDirectory(inst.root(), "a3", "1")));
    EXPECT_EQ(readFile(inst.alarmFile()), kAlarmGbk);
}

TEST(CompletionCheck, AccountFileProblems)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst;
    CompletionCheckPaths paths{inst.list(), inst.root(), inst.module()};
    // With no account file the walk returns 3; an account file with an empty list returns 0.
    EXPECT_EQ(CheckDatFileCompletion(paths), 3);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, "loadaction", "loadAllRecords failed"));
    std::string error;
    ASSERT_TRUE(acw::writeAccountFile(inst.list(), 13056, {}, error)) << error;
    EXPECT_EQ(CheckDatFileCompletion(paths), 0);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_INFO, "loadaction", "account empty!"));
}

// A device whose days cannot even be named (its path leaves no room for a day) is logged and
// passed over; the other devices are still checked and the loader's run goes on.
TEST(CompletionCheck, ADeviceThatCannotBeCheckedDoesNotStopTheOthers)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst;
    std::string error;
    ASSERT_TRUE(acw::writeAccountFile(inst.list(), 13056, {"a1"}, error)) << error;
    const std::string account = inst.root() + "/log_data/a1/";
    // Leaves the account path plus device name 4 characters short of 255, so no "/20101015" day
    // can be appended without overflowing. If the account path is 60 characters, the name is 191:
    // "devid_" and 185 x's.
    const size_t nameLength = 255 - account.size() - 4;
    // Keeps the device name under the usual 255-byte file name limit, so the directory can still
    // be created.
    ASSERT_LT(nameLength, 250u);
    const std::string longDevice = "devid_" + std::string(nameLength - 6, 'x');
    ASSERT_TRUE(platform::makeDirectories(account + longDevice + "/20101015/A/0"));
    inst.files(inst.typeDirectory("a1", "short", 20101015, 'A'), {1});
    CompletionCheckPaths paths{inst.list(), inst.root(), inst.module()};
    // The failing device is logged and passed over; the short device's missing file 0 is still
    // reported and the result stays 0.
    EXPECT_EQ(CheckDatFileCompletion(paths), 0);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, "loadaction", "checkCompletion " + account + longDevice + " fail"));
    EXPECT_EQ(countLinesWith(log.text(), " missing "), 1);
}
