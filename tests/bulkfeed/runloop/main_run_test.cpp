// The main run loop's schedule, on a fixed clock whose sleeps are instant: the order of the steps,
// the periods of the checks and the cycles, a wall clock that jumps, a restart, a changed account
// list, a failing check. The installation has an empty account file (a refused name where a test
// changes it), so no step needs the database.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "bulkfeed/runloop/main_run.h"
#include "common/runtime/running_flag.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"
#include "tools/account_writer/account_file_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr time_t kT0 = 1300000000;

class MainRunTest : public ::testing::Test {
protected:
    MainRunTest()
    {
        writeFile(m_dir / "R/mysql_path.ini", "[mysql]\r\npath = " + (m_dir / "base") + "\r\n");
        fs::create_directories(m_dir / "base/MYSQL/MySQL Server 5.0/data");
        fs::create_directories(programDirectory() + "/config");
        writeAccounts({});
        m_env.setNow(kT0);
    }
    ~MainRunTest() override { g_running = 1; }

    std::string programDirectory() const { return m_dir / "R/hx"; }
    std::string listPath() const { return programDirectory() + "/config/syncaccount.dat"; }
    void writeAccounts(const std::vector<std::string>& names)
    {
        std::string error;
        ASSERT_TRUE(acw::writeAccountFile(listPath(), 13056, names, error)) << error;
    }

    // One run of the loop over a fresh loader; a stop is requested once `seconds` were slept.
    RunEnd run(uint64_t seconds, LoaderSettings settings = LoaderSettings())
    {
        const uint64_t stopAt = m_env.sleptMs + seconds * 1000;
        m_env.onSleep = [&, stopAt](unsigned) {
            if (m_onSleep)
                m_onSleep();
            if (m_env.sleptMs >= stopAt)
                requestStop();
        };
        CLoadAction loader;
        EXPECT_EQ(loader.AnaylzInit(settings), 0);
        RunEnd end = CMainRun(loader, programDirectory() + "/bulkfeed").Run();
        g_running = 1;
        return end;
    }

    // Lines of the run log that contain part, from line `from` on.
    size_t count(const std::string& part, size_t from = 0) const
    {
        size_t n = 0;
        for (size_t i = from; i < lines().size(); ++i)
            n += lines()[i].find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const std::string text = m_log.text();
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    }
    // Index of the first line from `from` on that contains part; lines().size() when none does.
    size_t find(const std::string& part, size_t from = 0) const
    {
        const auto all = lines();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].find(part) != std::string::npos)
                return i;
        return all.size();
    }

    ScratchDir m_dir;
    RunLogCapture m_log;
    FakeEnv m_env;
    std::function<void()> m_onSleep;
};

struct ClockCase {
    const char* name;
    time_t jump;  // the wall clock moves by this at the first sleep
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class MainRunClock : public MainRunTest, public ::testing::WithParamInterface<ClockCase> {};

// Faults caught: the checks not run at start or run again before their periods; the inner cycle
// polling for another time than RecheckInterTime or sleeping another time than SleepTime; a wall
// clock set back stalling the inner cycle or the checks, or set forward repeating them.
TEST_P(MainRunClock, TheScheduleFollowsTheMonotonicClock)
{
    bool jumped = false;
    m_onSleep = [&] {
        if (!jumped) {
            jumped = true;
            m_env.setNow(m_env.now() + GetParam().jump);
        }
    };
    EXPECT_EQ(run(2000), RunEnd::Stopped);

    // Start: completion check, full pass, table check, inner cycle; in this order.
    const size_t completion = find("check the completion of dat files last 0 now ");
    const size_t pass = find("---CheckAllAndLoad---");
    const size_t tables = find("time's up, CheckAllTables");
    const size_t current = find("-----CURRENT-----");
    EXPECT_LT(completion, pass);
    EXPECT_LT(pass, tables);
    EXPECT_LT(tables, current);
    EXPECT_LT(current, lines().size());

    // Polls at 0, 60, ..., 660 s: at 660 more than RecheckInterTime has passed.
    const size_t firstBreak = find("times up, break");
    EXPECT_EQ(count("DealLefPathLogs m_leftpaths size") - count("DealLefPathLogs m_leftpaths size", firstBreak), 12u);
    EXPECT_EQ(count("main run sleep 60"), count("DealLefPathLogs m_leftpaths size") - count("times up, break"));
    // Cycles begin at 0, 660, 1320 and 1980 s; the completion check is due again at the last.
    EXPECT_EQ(count("times up, break"), 3u);
    EXPECT_EQ(count("CheckAllTables last check time"), 4u);
    EXPECT_EQ(count("check the completion of dat files"), 2u);
    EXPECT_EQ(count("time's up, CheckAllTables"), 1u);
    EXPECT_GT(find("check the completion of dat files", completion + 1), find("times up, break", firstBreak + 1));
    EXPECT_TRUE(m_log.contains("stop loader"));
}

const ClockCase kClocks[] = {
    {"Steady", 0},
    {"SetBackAnHour", -3600},
    {"SetForwardTwoDays", 2 * 86400},
};

INSTANTIATE_TEST_SUITE_P(Clocks, MainRunClock, ::testing::ValuesIn(kClocks),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// Fault caught: a loader started again soon after (a crash loop) repeating the daily table check
// and the completeness check on every start.
TEST_F(MainRunTest, AStartSoonAfterTheLastDoesNotRepeatTheChecks)
{
    EXPECT_EQ(run(60), RunEnd::Stopped);
    ASSERT_EQ(count("time's up, CheckAllTables"), 1u);
    const size_t second = lines().size();
    m_env.setNow(kT0 + 300);
    EXPECT_EQ(run(60), RunEnd::Stopped);
    EXPECT_EQ(count("time's up, CheckAllTables", second), 0u);
    EXPECT_EQ(count("check the completion of dat files", second), 0u);
    EXPECT_EQ(count("CheckAllTables last check time " + std::to_string(kT0) + " now ", second), 1u);
    EXPECT_EQ(count("---CheckAllAndLoad---", second), 1u) << "the full pass still runs at once";
}

// Fault caught: a changed account list noticed late, or the outer cycle begun again only after
// another sleep.
TEST_F(MainRunTest, AChangedAccountListBeginsTheOuterCycleAtOnce)
{
    LoaderSettings settings;
    settings.recheckInterTime = 1800;
    m_onSleep = [&, written = false]() mutable {
        if (!written && m_env.sleptMs >= 500 * 1000) {
            written = true;
            writeAccounts({"refused.name"});  // one record more; its name is never used
        }
    };
    EXPECT_EQ(run(900, settings), RunEnd::Stopped);
    const size_t changed = find("IsAccountOrDevChange is changed");
    ASSERT_LT(changed, lines().size()) << m_log.text();
    const size_t listed = find("listpath", changed);
    ASSERT_LT(listed, lines().size());
    EXPECT_EQ(count("main run sleep", changed) - count("main run sleep", listed), 0u);
    // The first look at the account list comes 600 s after the cycle began: after ten sleeps.
    EXPECT_EQ(count("main run sleep") - count("main run sleep", changed), 10u);
}

// Fault caught: a failing periodic check (the completeness check, the table check) ending the
// loader's run, while a failing full pass ends it with a failure.
TEST_F(MainRunTest, AFailingCheckIsLoggedAndTheRunGoesOn)
{
    int opened = 0;
    m_env.onOpen = [&](const char* path, const char* mode) -> FILE* {
        // The account file's third reader is the table check.
        if (std::strstr(path, "syncaccount.dat") && ++opened == 3) {
            errno = EIO;
            return nullptr;
        }
        return platform::systemEnv().openFile(path, mode);
    };
    EXPECT_EQ(run(120), RunEnd::Stopped);
    const size_t failed = find("CheckAllTables fail");
    ASSERT_LT(failed, lines().size()) << m_log.text();
    EXPECT_LT(failed, find("-----CURRENT-----"));
    EXPECT_GE(count("main run sleep"), 2u);

    fs::remove(listPath());
    fs::remove(programDirectory() + "/config/lastchecks.ini");
    EXPECT_EQ(run(120), RunEnd::Failed);
    const size_t completion = find("CheckAndCompleteDatFiles");
    ASSERT_LT(completion, lines().size());
    EXPECT_LT(completion, find("CheckAllAndLoad fail"));
    EXPECT_LT(find("CheckAllAndLoad fail"), lines().size());
}

}  // namespace
