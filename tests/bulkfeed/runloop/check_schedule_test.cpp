// When the main run loop's periodic checks are due, within a run (monotonic clock) and across
// restarts (the state file).
#include <gtest/gtest.h>

#include <filesystem>

#include "bulkfeed/runloop/check_schedule.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

constexpr time_t kT0 = 1300000000;
using Check = CCheckSchedule::Check;

class CheckScheduleTest : public ::testing::Test {
protected:
    CheckScheduleTest()
    {
        m_env.setNow(kT0);
        std::filesystem::create_directories(m_dir / "config");
    }
    std::string stateFile() const { return m_dir / "config/lastchecks.ini"; }
    void advance(int64_t seconds) { m_env.sleepMs(unsigned(seconds * 1000)); }

    ScratchDir m_dir;
    FakeEnv m_env;
    RunLogCapture m_log;
};

// Fault caught: a check that never ran waiting a whole period, or one that ran repeating before
// its period is over.
TEST_F(CheckScheduleTest, ChecksAreDueAtOnceThenOncePerPeriod)
{
    writeFile(stateFile(), "");
    CCheckSchedule schedule(stateFile());
    schedule.Load();
    EXPECT_TRUE(schedule.Due(CCheckSchedule::kCompletionCheck));
    EXPECT_TRUE(schedule.Due(CCheckSchedule::kTableCheck));
    EXPECT_EQ(schedule.LastStart(CCheckSchedule::kTableCheck), 0);
    ASSERT_TRUE(schedule.MarkStarted(CCheckSchedule::kCompletionCheck));
    ASSERT_TRUE(schedule.MarkStarted(CCheckSchedule::kTableCheck));
    advance(1799);
    EXPECT_FALSE(schedule.Due(CCheckSchedule::kCompletionCheck));
    advance(1);
    EXPECT_TRUE(schedule.Due(CCheckSchedule::kCompletionCheck));
    advance(86400 - 1801);
    EXPECT_FALSE(schedule.Due(CCheckSchedule::kTableCheck));
    advance(1);
    EXPECT_TRUE(schedule.Due(CCheckSchedule::kTableCheck));
    EXPECT_FALSE(std::filesystem::exists(stateFile() + "_tmp"));
}

// Fault caught: a loader started again (a crash loop, a service restart) running the daily table
// check on every start.
TEST_F(CheckScheduleTest, TheLastStartsSurviveARestart)
{
    {
        CCheckSchedule first(stateFile());
        first.Load();
        ASSERT_TRUE(first.MarkStarted(CCheckSchedule::kTableCheck));
        advance(600);
        ASSERT_TRUE(first.MarkStarted(CCheckSchedule::kCompletionCheck));
    }
    EXPECT_EQ(readFile(stateFile()), "[lastcheck]\r\nCompletionCheck = " + std::to_string(kT0 + 600) +
                                         "\r\nTableCheck = " + std::to_string(kT0) + "\r\n");
    m_env.setNow(kT0 + 2000);
    CCheckSchedule again(stateFile());
    again.Load();
    EXPECT_FALSE(again.Due(CCheckSchedule::kTableCheck));
    EXPECT_FALSE(again.Due(CCheckSchedule::kCompletionCheck));
    EXPECT_EQ(again.LastStart(CCheckSchedule::kTableCheck), kT0);
    advance(400);
    EXPECT_TRUE(again.Due(CCheckSchedule::kCompletionCheck)) << "1800 s after its last start";
    advance(86400 - 2400 - 1);
    EXPECT_FALSE(again.Due(CCheckSchedule::kTableCheck));
    advance(1);
    EXPECT_TRUE(again.Due(CCheckSchedule::kTableCheck));

    m_env.setNow(kT0 + 86400);
    CCheckSchedule late(stateFile());
    late.Load();
    EXPECT_TRUE(late.Due(CCheckSchedule::kTableCheck)) << "a whole period since the stored start";
}

// Faults caught: a wall clock set back stalling the checks until it catches up (an hour, or a
// year), or a stored start ahead of the clock doing the same after a restart.
TEST_F(CheckScheduleTest, AClockSetBackNeitherStallsNorRepeatsACheck)
{
    CCheckSchedule schedule(stateFile());
    schedule.Load();
    ASSERT_TRUE(schedule.MarkStarted(CCheckSchedule::kCompletionCheck));
    m_env.setNow(kT0 - 3600);
    EXPECT_FALSE(schedule.Due(CCheckSchedule::kCompletionCheck));
    advance(1800);
    EXPECT_TRUE(schedule.Due(CCheckSchedule::kCompletionCheck));

    // After a restart: the stored start lies an hour ahead of the clock; it counts as now.
    m_env.setNow(kT0 - 3600);
    CCheckSchedule restarted(stateFile());
    restarted.Load();
    EXPECT_TRUE(m_log.contains("CompletionCheck last " + std::to_string(kT0) + " lies ahead of the clock"));
    EXPECT_FALSE(restarted.Due(CCheckSchedule::kCompletionCheck));
    EXPECT_EQ(restarted.LastStart(CCheckSchedule::kCompletionCheck), kT0 - 3600);
    advance(1800);
    EXPECT_TRUE(restarted.Due(CCheckSchedule::kCompletionCheck));
}

// Faults caught: a damaged state file taken for a recent check (the check never runs) or
// stopping the loader; a state file that cannot be written stopping the schedule.
TEST_F(CheckScheduleTest, AnUnusableStateFileLeavesTheChecksDue)
{
    for (const std::string value : {"abc", "-5", "", "12x", "0"}) {
        writeFile(stateFile(), "[lastcheck]\r\nCompletionCheck = " + value + "\r\nTableCheck = " + value + "\r\n");
        CCheckSchedule schedule(stateFile());
        schedule.Load();
        EXPECT_TRUE(schedule.Due(CCheckSchedule::kCompletionCheck)) << value;
        EXPECT_TRUE(schedule.Due(CCheckSchedule::kTableCheck)) << value;
    }
    CCheckSchedule nowhere(m_dir / "missing/config/lastchecks.ini");
    nowhere.Load();
    EXPECT_FALSE(nowhere.MarkStarted(CCheckSchedule::kTableCheck));
    EXPECT_TRUE(m_log.contains("save " + (m_dir / "missing/config/lastchecks.ini") + " fail"));
    EXPECT_FALSE(nowhere.Due(CCheckSchedule::kTableCheck)) << "the run keeps its own schedule";
}

}  // namespace
