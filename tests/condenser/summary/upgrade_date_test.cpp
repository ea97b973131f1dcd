// The upgrade date of update.ini: read as given, absent when not given, and refused (logged,
// taken as absent) when it is no calendar date.
#include <gtest/gtest.h>

#include <string>

#include "condenser/summary/upgrade_date.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

// Each case gets a fresh scratch directory and log capture, so no file or logged line carries over
// between cases; a null text leaves update.ini unwritten. Every refused case expects
// kNoUpgradeDate, because a refused date is taken as absent.
TEST(UpgradeDate, OnlyCalendarDatesAreTaken)
{
    struct Case {
        const char* text;  // update.ini, or null for no file
        int expected;
        bool refused;
    } cases[] = {
        {nullptr, kNoUpgradeDate, false},
        {"[other]\nupdate = 20120201\n", kNoUpgradeDate, false},
        {"[9.4R7]\nupdate = \n", kNoUpgradeDate, false},
        {"[9.4R7]\nupdate = 20120201\n", 20120201, false},
        {"[9.4R7]\nupdate = 20120229\n", 20120229, false},
        {"[9.4R7]\nupdate = 99999999\n", kNoUpgradeDate, true},
        {"[9.4R7]\nupdate = 20110229\n", kNoUpgradeDate, true},
        {"[9.4R7]\nupdate = 20121301\n", kNoUpgradeDate, true},
        {"[9.4R7]\nupdate = 2012\n", kNoUpgradeDate, true},
        {"[9.4R7]\nupdate = 0\n", kNoUpgradeDate, true},
        {"[9.4R7]\nupdate = -20120201\n", kNoUpgradeDate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        ScratchDir dir;
        RunLogCapture log;
        const std::string path = dir / "update.ini";
        if (c.text)
            writeFile(path, c.text);
        EXPECT_EQ(ReadUpgradeDate(path), c.expected);
        EXPECT_EQ(log.contains("is not a calendar date, ignored"), c.refused) << log.text();
        // The exact refusal line is rebuilt from the case text: the value after "= ", with its
        // trailing newline dropped. For "[9.4R7]\nupdate = 2012\n" that gives "update date 2012 in
        // <path> is not a calendar date, ignored", which must be logged at error level.
        if (c.refused) {
            std::string value = c.text;
            value = value.substr(value.find("= ") + 2);
            value.pop_back();
            EXPECT_TRUE(log.hasLine(LOG_ERROR, "update date " + value + " in " + path + " is not a calendar date, ignored"))
                << log.text();
        }
    }
}
