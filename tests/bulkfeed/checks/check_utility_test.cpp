// The walks of the table checks: recently changed type directories, the recent days of a device
// stepped by the calendar, and whether every device has data for a day and type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bulkfeed/checks/check_utility.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "support/bulkfeed/source_log.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

const char* const kSource = "checkutility";
const time_t kHour = 3600;
const time_t kDay = 86400;

// Local midnight plus seconds of the given date, in the process's time zone.
time_t localTime(int year, int month, int day, int hour, int minute)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return mktime(&t);
}

void fileDirectory(const std::string& path, time_t mtime)
{
    ASSERT_TRUE(platform::makeDirectories(path));
    ASSERT_TRUE(platform::setModificationTime(path, mtime));
}

// Sets the process's time zone for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace

TEST(CheckUtility, TypeDirectoryChangedWithinTheInterval)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    FakeEnv env;
    const time_t now = 1287144000;
    env.setNow(now);
    ScratchDir dir;
    const std::string type = dir / "20101014/A";
    EXPECT_EQ(isNeedToCheckFileOrDir(type.c_str(), 2), 0);  // no file directory

    fileDirectory(type + "/0", now - 5 * kDay);
    fileDirectory(type + "/1", now - 30 * kHour);
    EXPECT_EQ(isNeedToCheckFileOrDir(type.c_str(), 2), 1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource, type + " diff 30h"));
    EXPECT_EQ(isNeedToCheckFileOrDir(type.c_str(), 1), 0);

    // Directories after a gap are not looked at.
    ScratchDir other;
    const std::string gapped = other / "20101014/T";
    fileDirectory(gapped + "/0", now - 5 * kDay);
    fileDirectory(gapped + "/2", now - kHour);
    EXPECT_EQ(isNeedToCheckFileOrDir(gapped.c_str(), 2), 0);
}

TEST(CheckUtility, RecentDaysAreListedOncePerChangedTypeAndNeverToday)
{
    RunLogCapture log;
    FakeEnv env;
    const time_t now = localTime(2010, 10, 15, 12, 0);
    env.setNow(now);
    ScratchDir dir;
    const std::string device = dir / "devid_1";
    for (char type : {'A', 'T', 'F'})
        fileDirectory(device + "/20101014/" + type + "/0", now - kHour);
    fileDirectory(device + "/20101014/W/0", now - 3 * kDay);
    fileDirectory(device + "/20101015/A/0", now - kHour);
    fileDirectory(device + "/20101012/S/0", now - kDay);
    fileDirectory(device + "/20091014/Q/0", now - kHour);  // 366 days back: out of reach

    std::vector<int> dates = {1};
    ASSERT_EQ(getAllDatesFromDevid(dates, device.c_str(), 2), 0);
    EXPECT_EQ(dates, (std::vector<int>{20101014, 20101014, 20101014, 20101012}));
    ASSERT_EQ(getAllDatesFromDevid(dates, (dir / "none").c_str(), 2), 0);
    EXPECT_TRUE(dates.empty());
}

// Around the start of summer time a day has 23 hours: stepping back 86,400 seconds from just
// after midnight lands two dates back and passes over yesterday. Counted on the calendar,
// yesterday is the first day listed.
TEST(CheckUtility, DaysAreSteppedByTheCalendarAcrossADaylightSavingChange)
{
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    RunLogCapture log;
    FakeEnv env;
    const time_t now = localTime(2010, 3, 29, 0, 30);
    env.setNow(now);
    ScratchDir dir;
    const std::string device = dir / "devid_1";
    for (const char* day : {"20100328", "20100327", "20100326"})
        fileDirectory(device + "/" + day + "/A/0", now - kHour);
    std::vector<int> dates;
    ASSERT_EQ(getAllDatesFromDevid(dates, device.c_str(), 2), 0);
    EXPECT_EQ(dates, (std::vector<int>{20100328, 20100327, 20100326}));
}

TEST(CheckUtility, EveryDeviceNeedsAFirstFileOfSixteenBytes)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    ScratchDir dir;
    auto first = [&](const std::string& device, size_t bytes) {
        writeFile(dir / ("base/acct/" + device + "/20101015/F/0/0.dat"), std::string(bytes, 'x'));
    };
    first("devid_1", 16);
    first("devid_2", 4000);
    const std::string base = dir / "base";
    EXPECT_TRUE(allDevicesHaveData(base.c_str(), "acct", {"devid_1", "devid_2"}, 20101015, 'F'));
    EXPECT_TRUE(allDevicesHaveData(base.c_str(), "acct", {}, 20101015, 'F'));
    first("devid_3", 15);
    EXPECT_FALSE(allDevicesHaveData(base.c_str(), "acct", {"devid_1", "devid_3", "devid_2"}, 20101015, 'F'));
    EXPECT_EQ(countLinesWith(log.text(), " e "), 0);
    EXPECT_FALSE(allDevicesHaveData(base.c_str(), "acct", {"devid_1", "devid_4"}, 20101015, 'F'));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource,
                              "stat " + base + "/acct/devid_4/20101015/F/0/0.dat fail, errno 2"));
    const std::string longDevice(250, 'd');
    EXPECT_FALSE(allDevicesHaveData(base.c_str(), "acct", {longDevice}, 20101015, 'F'));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "_snprintf fail, errno ", false));
}
