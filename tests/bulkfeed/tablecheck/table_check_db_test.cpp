// The daily table check against the test server: stores of recent days loaded by the full pass,
// then CheckAllTables with a check script written by each test (a real program started by the
// loader). A table that fails is dropped with the read positions that fed it, and the next full
// pass loads its day again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/bulkfeed/bulkfeed_installation.h"
#include "support/bulkfeed/pipeline_installation.h"
#include "support/run_log_capture.h"

namespace {

namespace fs = std::filesystem;

const int kYesterday = BulkfeedInstallation::daysAgo(1);
const int kDayBefore = BulkfeedInstallation::daysAgo(2);
const int kToday = BulkfeedInstallation::daysAgo(0);

std::string table(char letter, int day) { return letter + std::to_string(day); }

bool pastDays(const RecordPlace& place) { return place.day < kToday; }

class TableCheckDb : public ::testing::Test {
protected:
    // Accounts with two devices and three days (the newest is today's), loaded by a full pass.
    void load(const std::vector<std::string>& accounts, std::vector<std::string> deviceIds = {"1", "2"})
    {
        m_inst = std::make_unique<PipelineInstallation>(accounts);
        ASSERT_TRUE(m_inst->ok());
        lsw::StoreOptions o;
        o.deviceIds = std::move(deviceIds);
        o.days = {kDayBefore, kYesterday, kToday};
        o.recordsPerBlock = 6;
        o.seed = 31;
        ASSERT_TRUE(m_inst->writeStore(o));
        m_inst->writeAccountFile();
        m_loader = m_inst->makeLoader(settings());
        ASSERT_EQ(m_loader->CheckAllAndLoad(m_inst->listPath().c_str()), 0) << m_log.text();
        ASSERT_EQ(m_inst->differences(pastDays), "");
    }

    virtual LoaderSettings settings() const { return PipelineInstallation::testSettings(); }

    // The check script: records every call ("account date letter") in calls.txt, then runs body.
    void script(const std::string& body)
    {
        const std::string path = m_inst->programDirectory() + "/checkalltables.cmd";
        writeFile(path, "#!/bin/sh\necho \"$1 $2 $3\" >> '" + callsFile() + "'\n" + body);
        chmod(path.c_str(), 0755);
    }
    std::string callsFile() const { return m_inst->programDirectory() + "/calls.txt"; }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::string text = readFile(callsFile());
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }

    bool hasTable(const std::string& account, const std::string& name)
    {
        auto names = m_inst->tables(account);
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    RunLogCapture m_log;
    std::unique_ptr<PipelineInstallation> m_inst;
    std::unique_ptr<CLoadAction> m_loader;
};

// Faults caught: a "not_math" table not dropped, or dropped and then checked again as damaged
// (a second drop and reset); its read positions left, so its rows never come back; a type for
// which one device has no data handed to the script.
TEST_F(TableCheckDb, NotMatchDropsTheTableOnceAndTheNextPassLoadsItAgain)
{
    load({"tc_notmatch"});
    const std::string account = "tc_notmatch";
    fs::remove_all(m_inst->dayDirectory(account, "2", kYesterday) + "/W");
    script("case \"$2$3\" in " + std::to_string(kYesterday) + "F) echo not_math 0 24 ;; *) echo ok 1 1 ;; esac\n");

    ASSERT_EQ(m_loader->CheckAllTables(m_inst->listPath().c_str()), 0) << m_log.text();

    EXPECT_FALSE(hasTable(account, table('F', kYesterday)));
    EXPECT_TRUE(hasTable(account, table('F', kDayBefore)));
    for (const char* device : {"1", "2"}) {
        EXPECT_FALSE(fs::exists(m_inst->statusFile(account, device, kYesterday, 'F'))) << device;
        EXPECT_TRUE(fs::exists(m_inst->statusFile(account, device, kYesterday, 'A'))) << device;
    }
    const std::string text = m_log.text();
    auto count = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("drop " + std::to_string(kYesterday) + " F, success"), 1u);
    EXPECT_EQ(count("check file completion " + table('F', kYesterday)), 0u) << "the dropped table checked again";
    EXPECT_EQ(count("check file completion " + table('F', kDayBefore)), 1u);

    const std::vector<std::string> made = calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), account + " " + std::to_string(kYesterday) + " W"), 0)
        << "one device has no W data that day";
    EXPECT_TRUE(m_log.contains("not need to check"));
    EXPECT_EQ(made.size(), 13u) << "two days of seven types, less one";
    EXPECT_EQ(std::count(made.begin(), made.end(), account + " " + std::to_string(kToday) + " A"), 0)
        << "today is not checked";

    ASSERT_EQ(m_loader->CheckAllAndLoad(m_inst->listPath().c_str()), 0);
    EXPECT_EQ(m_inst->differences(pastDays), "");
}

// Faults caught: a damaged action subtable that drops only itself while the read position of
// the whole action day is reset; "manual_delete" not ending the account's check at once (after
// damage was found earlier in it).
TEST_F(TableCheckDb, ADamagedSubtableDropsTheActionDayAndManualDeleteEndsTheAccount)
{
    load({"tc_manual"});
    const std::string account = "tc_manual";
    ASSERT_EQ(m_inst->exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::exists(m_inst->tableFile(account, table('M', kYesterday), ".MYD")));
    ASSERT_TRUE(fs::remove(m_inst->tableFile(account, table('M', kYesterday), ".MYD")));
    script("case \"$2$3\" in " + std::to_string(kYesterday) + "F) echo manual_delete ;; *) echo ok 1 1 ;; esac\n");

    // The account's check ends with its answer: no failure, the damage already mended.
    ASSERT_EQ(m_loader->CheckAllTables(m_inst->listPath().c_str()), 0) << m_log.text();

    for (char letter : std::string("AMPOCU"))
        EXPECT_FALSE(hasTable(account, table(letter, kYesterday))) << letter;
    EXPECT_TRUE(hasTable(account, table('F', kYesterday)));
    EXPECT_TRUE(hasTable(account, table('A', kDayBefore)));
    for (const char* device : {"1", "2"}) {
        EXPECT_FALSE(fs::exists(m_inst->statusFile(account, device, kYesterday, 'A'))) << device;
        EXPECT_TRUE(fs::exists(m_inst->statusFile(account, device, kYesterday, 'F'))) << device;
    }
    const std::string day = std::to_string(kYesterday);
    EXPECT_EQ(calls(), (std::vector<std::string>{account + " " + day + " A", account + " " + day + " F"}));

    ASSERT_EQ(m_loader->CheckAllAndLoad(m_inst->listPath().c_str()), 0);
    EXPECT_EQ(m_inst->differences(pastDays), "");
}

// Fault caught: an action table that lost its .frm file is "dropped" while its 93 partition files
// stay behind (DROP TABLE cannot see a table without its definition) and stand for the table when
// the day is loaded again.
TEST_F(TableCheckDb, AnActionTableWithoutItsDefinitionIsRemovedWithItsPartitionFiles)
{
    load({"tc_frm"});
    const std::string account = "tc_frm";
    const std::string name = table('A', kDayBefore);
    ASSERT_EQ(m_inst->exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::remove(m_inst->tableFile(account, name, ".frm")));
    script("echo ok 1 1\n");

    ASSERT_EQ(m_loader->CheckAllTables(m_inst->listPath().c_str()), 0) << m_log.text();

    const fs::path directory = fs::path(m_inst->tableFile(account, name, ".frm")).parent_path();
    for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_NE(entry.path().filename().string().rfind(name, 0), 0u) << entry.path() << " left behind";
    ASSERT_EQ(m_loader->CheckAllAndLoad(m_inst->listPath().c_str()), 0);
    EXPECT_EQ(m_inst->differences(pastDays), "");
}

class TableCheckScriptDb : public TableCheckDb {
protected:
    LoaderSettings settings() const override
    {
        LoaderSettings s = PipelineInstallation::testSettings();
        s.checkScriptTimeout = 1;
        return s;
    }
};

// Faults caught: a check script that hangs, or cannot be started, ends the whole check (or the
// loader) instead of only its account's check; the script's children outlive it.
TEST_F(TableCheckScriptDb, AScriptThatHangsOrCannotStartFailsOnlyItsAccount)
{
    load({"tc_hang", "tc_after"});
    const std::string pidFile = m_inst->programDirectory() + "/hang.pid";
    script("[ \"$1\" = tc_hang ] && { sleep 600 & echo $! > '" + pidFile + "'; wait; }\necho ok 1 1\n");

    EXPECT_EQ(m_loader->CheckAllTables(m_inst->listPath().c_str()), 3) << m_log.text();
    EXPECT_TRUE(m_log.contains("check script tc_hang " + std::to_string(kYesterday) + " A killed after 1 s"));
    EXPECT_TRUE(m_log.contains("CheckOneDateAllTables tc_hang"));
    const std::vector<std::string> made = calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), "tc_hang " + std::to_string(kYesterday) + " A"), 1);
    EXPECT_EQ(std::count_if(made.begin(), made.end(), [](const std::string& c) { return c.rfind("tc_after", 0) == 0; }),
              14)
        << "the next account is still checked";
    const std::string pid = readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    // Gone, or a zombie waiting to be reaped (its command line is then empty).
    EXPECT_NE(readFile("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/cmdline").rfind("sleep", 0), 0u)
        << "the script's child lives on";

    fs::remove(m_inst->programDirectory() + "/checkalltables.cmd");
    EXPECT_EQ(m_loader->CheckAllTables(m_inst->listPath().c_str()), 3);
    EXPECT_TRUE(m_log.contains("popen " + m_inst->programDirectory() + "/checkalltables.cmd fail errno 2"));
    EXPECT_TRUE(m_log.contains("CheckOneDateAllTables tc_after"));
    EXPECT_EQ(m_inst->differences(pastDays), "") << "nothing was dropped";
}

// Fault caught: the words of a script that failed taken as its verdict (a good table dropped).
TEST_F(TableCheckDb, TheAnswerOfAFailedScriptIsNotTaken)
{
    load({"tc_failed"});
    script("echo not_math 0 99\nexit 1\n");

    ASSERT_EQ(m_loader->CheckAllTables(m_inst->listPath().c_str()), 0) << m_log.text();
    EXPECT_EQ(calls().size(), 14u);
    EXPECT_TRUE(m_log.contains("failed with exit status 1, answer not taken"));
    EXPECT_FALSE(m_log.contains("not match, need recover"));
    EXPECT_EQ(m_inst->differences(pastDays), "");
}

// Fault caught: a device name holding the list separator handed to the script, which would read
// it as two devices (and could count the read positions of another device).
TEST_F(TableCheckDb, ADeviceNameHoldingTheListSeparatorLeavesOnlyTheFileChecks)
{
    load({"tc_comma"}, {"1", "3,4"});
    script("echo not_math 0 99\n");

    ASSERT_EQ(m_loader->CheckAllTables(m_inst->listPath().c_str()), 0) << m_log.text();
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(m_log.contains("a device name of tc_comma holds ','"));
    EXPECT_TRUE(m_log.contains("check file completion " + table('F', kYesterday)));
    EXPECT_EQ(m_inst->differences(pastDays), "");
}

}  // namespace
