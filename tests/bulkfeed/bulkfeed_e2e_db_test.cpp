// The bulk loader as a real program against the test server: it loads stores of several accounts,
// devices and days of all seven log types, is killed with SIGKILL at several points and started
// again, and in the end every day table holds exactly the rows computed from the store
// generator's manifest. Also: the completeness check at start, and a device directory whose name
// is full of shell syntax.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "common/logstore/store_paths.h"
#include "common/text/string_convertor.h"
#include "support/bulkfeed/bulkfeed_installation.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

lsw::StoreOptions threeDays(int files, int records)
{
    lsw::StoreOptions o;
    o.deviceIds = {"1", "2"};
    o.days = {BulkfeedInstallation::daysAgo(2), BulkfeedInstallation::daysAgo(1), BulkfeedInstallation::daysAgo(0)};
    o.filesPerType = uint32_t(files);
    o.blocksPerFile = 3;
    o.recordsPerBlock = uint32_t(records);
    o.seed = 1414;
    return o;
}

bool pastDays(const RecordPlace& place) { return place.day < BulkfeedInstallation::daysAgo(0); }

// Every file under directory of this name.
std::vector<std::string> filesNamed(const std::string& directory, const std::string& name)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(directory, ec); !ec && it != fs::end(it); it.increment(ec))
        if (it->path().filename() == name)
            found.push_back(it->path().string());
    return found;
}

class BulkfeedE2e : public ::testing::Test {
protected:
    // Starts a run and waits for its main loop to begin; the index of its first log line.
    size_t startRun()
    {
        size_t from = m_inst->runLog().refresh();
        m_process = &m_inst->start();
        EXPECT_GE(m_inst->waitForLine("main run---", from, 60s), 0) << m_inst->logTail() << m_inst->stdio();
        return from;
    }

    // Waits for the count-th line from `from` on that contains text, then kills the run.
    void killAt(const std::string& text, size_t from, int count = 1)
    {
        long at = m_inst->waitForLine(text, from, 120s);
        for (int i = 1; i < count && at >= 0; ++i)
            at = m_inst->waitForLine(text, size_t(at + 1), 120s);
        ASSERT_GE(at, 0) << "never logged: " << text << "\n" << m_inst->logTail();
        EXPECT_EQ(m_process->kill(), 128 + SIGKILL) << "the run ended before the kill at " << text;
        m_inst->runLog().refresh();
        std::cout << "killed at \"" << text << "\" #" << count << "; last line: " << m_inst->runLog().lines().back()
                  << "\n";
    }

    // SIGTERM for the run in hand: it must end with status 0.
    void stopRun(int signal = SIGTERM)
    {
        m_process->signal(signal);
        // The deadline only turns a process that ignores the stop into a failure.
        EXPECT_EQ(m_process->waitExit(30s), 0) << m_inst->logTail();
    }

    std::unique_ptr<BulkfeedInstallation> m_inst;
    ChildProcess* m_process = nullptr;
};

// Faults caught: rows lost or doubled across kills of the whole program (during the full pass,
// during the table check, while idle) and restarts; the newest day never read by the running
// program; the daily table check or the completeness check run again on every start; a requested
// stop not ending with status 0; the shipped check script calling a good table damaged.
TEST_F(BulkfeedE2e, EveryTableEqualsTheStoreAfterKillsAtSeveralPointsAndRestarts)
{
    m_inst = std::make_unique<BulkfeedInstallation>(std::vector<std::string>{"bf_e2e_a", "bf_e2e_b"});
    ASSERT_TRUE(m_inst->ok()) << m_inst->error();
    PipelineInstallation& p = m_inst->pipeline();
    ASSERT_TRUE(p.writeStore(threeDays(2, 30)));
    p.writeAccountFile();

    // During the full pass, between loads and saves.
    killAt("force save", startRun(), 5);
    // During the table check, after the script's third answer.
    killAt("answered \"", startRun(), 3);
    // Idle between polls.
    killAt("main run sleep", startRun());

    const size_t last = startRun();
    const bool complete = waitUntil([&] { return p.differences() == ""; }, 180s, 500ms);
    EXPECT_TRUE(complete) << p.differences() << m_inst->logTail();
    stopRun();

    RunLogFollower& log = m_inst->runLog();
    log.refresh();
    EXPECT_EQ(log.count("time's up, CheckAllTables"), 1u) << "the table check ran again after a restart";
    EXPECT_EQ(log.count("check the completion of dat files"), 1u) << "the completeness check ran again";
    EXPECT_EQ(log.count("not match, need recover"), 0u) << "a good table was called damaged";
    EXPECT_GT(log.count("answered \"ok "), 0u) << "the shipped script compared the tables";
    EXPECT_EQ(log.count("answered \"error"), 0u) << log.text();
    EXPECT_EQ(log.count("initLoader fail", last), 0u);
}

// Fault caught: a data file missing in the middle of a type goes unnoticed, or the alarm file
// for the web front end is not written; the loading stops over it.
TEST_F(BulkfeedE2e, TheCompletenessCheckFindsARemovedDataFileAndWritesTheAlarm)
{
    m_inst = std::make_unique<BulkfeedInstallation>(std::vector<std::string>{"bf_e2e_gap"});
    ASSERT_TRUE(m_inst->ok()) << m_inst->error();
    PipelineInstallation& p = m_inst->pipeline();
    lsw::StoreOptions store = threeDays(3, 4);
    store.days = {BulkfeedInstallation::daysAgo(1), BulkfeedInstallation::daysAgo(0)};
    store.types = "AF";
    ASSERT_TRUE(p.writeStore(store));
    p.writeAccountFile();
    const std::string removed =
        logstore::dataFilePath(p.dayDirectory("bf_e2e_gap", "2", BulkfeedInstallation::daysAgo(1)), 'F', 1);
    ASSERT_TRUE(fs::remove(removed));
    fs::create_directories(fs::path(m_inst->alarmFile()).parent_path());

    size_t from = startRun();
    EXPECT_GE(m_inst->waitForLine("missing " + removed, from, 30s), 0) << m_inst->logTail();
    EXPECT_GE(m_inst->waitForLine("-----CURRENT-----", from, 60s), 0) << m_inst->logTail();
    stopRun();

    ASSERT_TRUE(fs::exists(m_inst->alarmFile()));
    std::string text;
    CStringConvertor("GBK", "UTF-8").convert(readFile(m_inst->alarmFile()), text);
    EXPECT_EQ(text, "发现日志文件缺失，请联系Quorlen相关客服人员处理！");
    // The loading went on: the action tables of the day with the gap hold every row.
    const ExpectedTables want =
        p.expected([](const RecordPlace& place) { return pastDays(place) && place.logType == 'A'; });
    const ExpectedTables have = p.actual();
    ASSERT_EQ(want.count("bf_e2e_gap"), 1u);
    for (const auto& [table, rows] : want.at("bf_e2e_gap")) {
        ASSERT_EQ(have.at("bf_e2e_gap").count(table), 1u) << table;
        EXPECT_EQ(have.at("bf_e2e_gap").at(table), rows) << table;
    }
}

// Fault caught: a device directory name reaching a shell (command injection through the check
// script's command line), or such a device not loaded.
TEST_F(BulkfeedE2e, ADeviceNamedWithShellMetacharactersLoadsAndRunsNothing)
{
    m_inst = std::make_unique<BulkfeedInstallation>(std::vector<std::string>{"bf_e2e_shell"});
    ASSERT_TRUE(m_inst->ok()) << m_inst->error();
    PipelineInstallation& p = m_inst->pipeline();
    lsw::StoreOptions store = threeDays(1, 5);
    store.days = {BulkfeedInstallation::daysAgo(1), BulkfeedInstallation::daysAgo(0)};
    store.deviceIds = {"7", "$(touch pwned)'\"`touch pwned2`;touch pwned3 & x"};
    ASSERT_TRUE(p.writeStore(store));
    p.writeAccountFile();

    size_t from = startRun();
    ASSERT_GE(m_inst->waitForLine("-----CURRENT-----", from, 60s), 0) << m_inst->logTail();
    stopRun();

    EXPECT_EQ(p.differences(pastDays), "") << m_inst->logTail();
    RunLogFollower& log = m_inst->runLog();
    EXPECT_GT(log.count("answered \"ok "), 0u) << "the script was given the device list and answered";
    EXPECT_EQ(log.count("answered \"error"), 0u) << log.text();
    const std::string root = fs::path(m_inst->programDirectory()).parent_path().string();
    for (const char* made : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_EQ(filesNamed(root, made).size(), 0u) << made << ": a name reached a shell";
        EXPECT_EQ(filesNamed("/tmp", made).size(), 0u) << made;
    }
}

}  // namespace
