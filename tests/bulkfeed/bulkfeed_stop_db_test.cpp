// How the bulk loader program ends: a stop request (SIGTERM, SIGINT) wakes every wait (the sleep
// between polls, the check script, the disk wait) and ends the process with status 0; a second
// instance leaves the first alone and ends with 0; a failed run ends with a non-zero status so its
// service manager starts it again; a check script that hangs or floods its output is killed and
// the loader goes on.
//
// Each stop is given a deadline far shorter than the wait it must cut short (30 s of sleep, 90 s
// of disk wait, a script that sleeps 600 s): the deadline only turns a wait that ignores the stop
// into a failure.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/bulkfeed/bulkfeed_installation.h"
#include "support/mysql_test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStopDeadline = 10s;

lsw::StoreOptions smallStore()
{
    lsw::StoreOptions o;
    o.deviceIds = {"1"};
    o.days = {BulkfeedInstallation::daysAgo(1), BulkfeedInstallation::daysAgo(0)};
    o.types = "AF";
    o.blocksPerFile = 2;
    o.recordsPerBlock = 5;
    o.seed = 99;
    return o;
}

bool pastDays(const RecordPlace& place) { return place.day < BulkfeedInstallation::daysAgo(0); }

// A process that is gone or only waits to be reaped.
bool processGone(const std::string& pidFile)
{
    const std::string text = readFile(pidFile);
    if (text.empty())
        return false;
    const std::string stat = readFile("/proc/" + std::to_string(std::atol(text.c_str())) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

// The log store's data root on a small file system of its own, seen only by this test process
// and the programs it starts: the disk guard then finds far less than it needs.
class SmallDataRoot {
public:
    explicit SmallDataRoot(const std::string& base) : m_base(base)
    {
        if (mount("tmpfs", base.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0) {
            m_error = std::string("mounting a small file system: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        fs::create_directories(base + "/log_data/tmp");
        fs::create_directory_symlink(mysqlTestServer().base + "/MYSQL", base + "/MYSQL");
    }
    ~SmallDataRoot()
    {
        if (m_mounted)
            umount2(m_base.c_str(), MNT_DETACH);
    }
    const std::string& error() const { return m_error; }

private:
    std::string m_base;
    bool m_mounted = false;
    std::string m_error;
};

enum class Wait { Sleep, CheckScript, DiskSpace };

struct StopCase {
    const char* name;
    const char* account;
    int signal;
    Wait wait;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class BulkfeedStop : public ::testing::TestWithParam<StopCase> {};

// Faults caught: a sleep, a check script or the disk wait that does not wake on a stop request;
// a requested stop that ends with a status other than 0; a script left running after the stop.
TEST_P(BulkfeedStop, AStopRequestEndsTheRunWithStatusZero)
{
    const StopCase& c = GetParam();
    BulkfeedInstallation inst({c.account});
    ASSERT_TRUE(inst.ok()) << inst.error();
    PipelineInstallation& p = inst.pipeline();
    std::unique_ptr<SmallDataRoot> small;
    if (c.wait == Wait::DiskSpace) {
        small = std::make_unique<SmallDataRoot>(p.base());
        if (!small->error().empty())
            GTEST_SKIP() << small->error();
    }
    ASSERT_TRUE(p.writeStore(smallStore()));
    p.writeAccountFile();
    const std::string marker = inst.programDirectory() + "/script.pid";
    if (c.wait == Wait::CheckScript) {
        // Only a stop can end this script: its time limit is an hour.
        inst.writeSettings("CheckScriptTimeout = 3600\r\n");
        inst.writeCheckScript("sleep 600 &\necho $! > '" + marker + "'\nwait\n");
    }

    ChildProcess& loader = inst.start();
    const char* waiting = c.wait == Wait::Sleep ? "main run sleep" : c.wait == Wait::DiskSpace ? "Mysql disk(" : "";
    if (c.wait == Wait::CheckScript) {
        ASSERT_TRUE(waitUntil([&] { return !readFile(marker).empty(); }, 60s)) << inst.logTail();
    } else {
        ASSERT_GE(inst.waitForLine(waiting, 0, 60s), 0) << inst.logTail();
    }

    loader.signal(c.signal);
    EXPECT_EQ(loader.waitExit(kStopDeadline), 0) << inst.logTail();
    EXPECT_GE(inst.waitForLine("bulk loader stopped", 0, 1s), 0) << inst.logTail();
    if (c.wait == Wait::CheckScript) {
        EXPECT_TRUE(waitUntil([&] { return processGone(marker); }, 5s)) << "the script's child outlived the stop";
        EXPECT_TRUE(inst.runLog().contains(std::string("stop loader, check script ") + c.account)) << inst.logTail();
    }
    if (c.wait == Wait::DiskSpace) {
        EXPECT_EQ(p.tables(c.account).size(), 0u) << "nothing was loaded while the disk was short";
    }
}

const StopCase kStops[] = {
    {"SigtermWhileSleeping", "bf_stop_term", SIGTERM, Wait::Sleep},
    {"SigintWhileSleeping", "bf_stop_int", SIGINT, Wait::Sleep},
    {"SigtermWhileTheCheckScriptHangs", "bf_stop_script", SIGTERM, Wait::CheckScript},
    {"SigtermWhileWaitingForDiskSpace", "bf_stop_disk", SIGTERM, Wait::DiskSpace},
};

INSTANTIATE_TEST_SUITE_P(Waits, BulkfeedStop, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Faults caught: a second instance that runs beside the first, ends with a failure status (its
// service manager would start it again and again), or writes into the first one's files.
TEST(BulkfeedInstance, ASecondInstanceEndsWithStatusZeroAndLeavesTheFirstAlone)
{
    BulkfeedInstallation inst({"bf_second"});
    ASSERT_TRUE(inst.ok()) << inst.error();
    ASSERT_TRUE(inst.pipeline().writeStore(smallStore()));
    inst.pipeline().writeAccountFile();
    ChildProcess& first = inst.start();
    ASSERT_GE(inst.waitForLine("main run sleep", 0, 60s), 0) << inst.logTail();
    const size_t lines = inst.runLog().refresh();

    ChildProcess& second = inst.start();
    EXPECT_EQ(second.waitExit(kStopDeadline), 0);
    EXPECT_NE(inst.stdio().find("another instance is running"), std::string::npos) << inst.stdio();
    EXPECT_EQ(inst.runLog().refresh(), lines) << inst.logTail(5);
    EXPECT_TRUE(first.running());

    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(kStopDeadline), 0);
}

struct FailureCase {
    const char* name;
    const char* account;
    const char* removed;  // relative to the program directory
    char instead;         // 0, or what is put where it was: 'f' a plain file, 'd' a directory
    const char* line;     // the line the run ends with (in the run log; in stdio for 'f')
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BulkfeedFailure : public ::testing::TestWithParam<FailureCase> {};

// Fault caught: a run that ends on a failure reporting success (status 0), so its service
// manager does not start it again.
TEST_P(BulkfeedFailure, AFailedRunEndsWithANonZeroStatus)
{
    const FailureCase& c = GetParam();
    BulkfeedInstallation inst({c.account});
    ASSERT_TRUE(inst.ok()) << inst.error();
    ASSERT_TRUE(inst.pipeline().writeStore(smallStore()));
    inst.pipeline().writeAccountFile();
    fs::remove_all(inst.programDirectory() + "/" + c.removed);
    if (c.instead == 'f')
        writeFile(inst.programDirectory() + "/" + c.removed, "");
    if (c.instead == 'd')
        fs::create_directories(inst.programDirectory() + "/" + c.removed);

    ChildProcess& loader = inst.start();
    EXPECT_EQ(loader.waitExit(60s), 1) << inst.logTail() << inst.stdio();
    if (c.instead == 'f') {
        EXPECT_NE(inst.stdio().find(c.line), std::string::npos) << inst.stdio();
        return;
    }
    EXPECT_GE(inst.waitForLine(c.line, 0, 1s), 0) << inst.logTail();
    EXPECT_GE(inst.waitForLine("bulk loader ends after a failure", 0, 1s), 0) << inst.logTail();
}

const FailureCase kFailures[] = {
    {"NoServerPathsFile", "bf_fail_ini", "../mysql_path.ini", 0, "initLoader fail"},
    {"DataDirectoryNotThere", "bf_fail_data", "../base/MYSQL", 0, "initLoader fail"},
    {"NoAccountFile", "bf_fail_list", "config/syncaccount.dat", 0, "CheckAllAndLoad fail"},
    {"SettingsCannotBeWritten", "bf_fail_settings", "config/loadvars.inf", 'd', "AnaylzInit fail"},
    {"LogDirectoryIsAFile", "bf_fail_log", "log", 'f', "the daily fixed-line log in"},
};

INSTANTIATE_TEST_SUITE_P(Failures, BulkfeedFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Faults caught: a check script that never ends or never stops writing keeps the loader from
// loading (or stops it), a flood of "not_math" cut short drops a table, the script's children
// outlive it.
TEST(BulkfeedCheckScript, AScriptThatHangsOrFloodsIsKilledAndTheLoaderGoesOn)
{
    BulkfeedInstallation inst({"bf_hang", "bf_flood"});
    ASSERT_TRUE(inst.ok()) << inst.error();
    PipelineInstallation& p = inst.pipeline();
    ASSERT_TRUE(p.writeStore(smallStore()));
    p.writeAccountFile();
    inst.writeSettings("CheckScriptTimeout = 2\r\n");
    const std::string hangPid = inst.programDirectory() + "/hang.pid";
    inst.writeCheckScript("case \"$1:$3\" in\n"
                          "bf_hang:A) sleep 600 & echo $! > '" + hangPid + "'; wait ;;\n"
                          "bf_flood:A) yes 'ok 1 1' | head -c 2000000 ;;\n"
                          "bf_flood:F) exec yes not_math ;;\n"
                          "*) echo ok 0 0 ;;\n"
                          "esac\n");
    const int day = BulkfeedInstallation::daysAgo(1);

    ChildProcess& loader = inst.start();
    ASSERT_GE(inst.waitForLine("-----CURRENT-----", 0, 60s), 0) << inst.logTail();
    RunLogFollower& log = inst.runLog();
    EXPECT_TRUE(log.contains("check script bf_hang " + std::to_string(day) + " A killed after 2 s")) << log.text();
    EXPECT_TRUE(log.contains("check script bf_flood " + std::to_string(day) + " A answered \"ok 1 1\" (cut)"))
        << log.text();
    EXPECT_TRUE(log.contains("check script bf_flood " + std::to_string(day) + " F killed after 2 s")) << log.text();
    EXPECT_FALSE(log.contains("not match, need recover"));
    EXPECT_TRUE(waitUntil([&] { return processGone(hangPid); }, 5s)) << "the hanging script's child lives on";
    EXPECT_EQ(p.differences(pastDays), "") << inst.logTail();
    EXPECT_TRUE(loader.running());

    loader.signal(SIGTERM);
    EXPECT_EQ(loader.waitExit(kStopDeadline), 0) << inst.logTail();
}

}  // namespace
