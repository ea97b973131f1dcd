// Crash safety of the loader: a loader in a child process is killed (SIGKILL, as a power loss
// would end it) at a named point between a load and the save that covers it; a new loader then
// runs the same passes. Every table must then hold exactly the rows computed from the store's
// manifest: nothing lost (no position was saved ahead of its rows), nothing doubled (rows loaded
// again are absorbed by the tables' unique keys, and no record is numbered twice).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "bulkfeed/pipeline/load_action.h"
#include "common/logstore/log_store_access.h"
#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/forked_child.h"
#include "support/run_log_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr time_t kT0 = 1300000000;
constexpr int kDay2 = 20101014, kDay3 = 20101015;

struct CrashCase {
    const char* name;        // test name
    const char* account;     // account and database (account names have at most 31 characters)
    const char* crashPoint;  // a crash point of the loader, or "status_rename"
    int count;               // killed at this pass through it
    bool flushEveryRow;      // load files flushed before every row, one record per block
    bool damagedTable;       // F of the past day damaged beyond repair before the run
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

// A full pass and a left-path poll MaxReadFileInterTime later.
void runPasses(CLoadAction& loader, FakeEnv& env, const std::string& listPath, time_t start)
{
    env.setNow(start);
    loader.CheckAllAndLoad(listPath.c_str());
    env.setNow(start + 300);
    loader.DealLefPathLogs();
}

bool anyFileEndsWith(const std::string& directory, const std::string& suffix)
{
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

class CrashDb : public ::testing::TestWithParam<CrashCase> {
protected:
    CrashDb() : inst({GetParam().account}) {}

    LoaderSettings settings() const
    {
        LoaderSettings s = PipelineInstallation::testSettings();
        if (GetParam().flushEveryRow)
            s.maxLoadFileSize = 1;
        return s;
    }

    // Late blocks in the past day's F files, and that day's F table left without its .frm and
    // its backup: its next load needs a recovery.
    void damageTableOfThePastDay()
    {
        lsw::StoreOptions late = store();
        late.days = {kDay2};
        late.types = "F";
        late.append = true;
        late.seed = 77;
        ASSERT_TRUE(inst.writeStore(late));
        ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
        ASSERT_TRUE(fs::remove(inst.tableFile(account(), "F20101014", ".frm")));
        ASSERT_TRUE(fs::remove(inst.frmBackup(account(), "F20101014")));
    }

    lsw::StoreOptions store() const
    {
        lsw::StoreOptions o;
        o.accounts = {account()};
        o.deviceIds = {"1", "2"};
        o.days = {kDay2, kDay3};
        o.blocksPerFile = GetParam().flushEveryRow ? 8 : 2;
        o.recordsPerBlock = GetParam().flushEveryRow ? 1 : 4;
        o.seed = 5;
        return o;
    }

    const std::string& account() const { return inst.accounts()[0]; }

    RunLogCapture log;
    PipelineInstallation inst;
};

TEST_P(CrashDb, RestartAfterAKillLeavesEveryTableEqualToTheStore)
{
    const CrashCase& c = GetParam();
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(inst.writeStore(store()));
    inst.writeAccountFile();
    if (c.damagedTable) {
        FakeEnv env;
        auto loader = inst.makeLoader(settings());
        runPasses(*loader, env, inst.listPath(), kT0);
        ASSERT_EQ(inst.differences(), "");
        damageTableOfThePastDay();
    }

    ForkedChild child([&](int) {
        FakeEnv env;
        if (std::strcmp(c.crashPoint, "status_rename") == 0) {
            env.onRename = [seen = 0, count = c.count](const char*, const char* to) mutable {
                if (std::strstr(to, "/read_status/loader_") && ++seen == count)
                    std::raise(SIGKILL);
            };
        } else {
            env.killAtCrashPoint(c.crashPoint, c.count);
        }
        auto loader = inst.makeLoader(settings());
        runPasses(*loader, env, inst.listPath(), kT0 + 1000);
        return 0;
    });
    ASSERT_EQ(child.wait(), 128 + SIGKILL) << "the loader never reached " << c.crashPoint;

    // What the kill left behind.
    const std::string tmp = inst.base() + "/log_data/tmp";
    if (std::strcmp(c.crashPoint, "pipeline.loaded_before_unlink") == 0) {
        EXPECT_TRUE(anyFileEndsWith(tmp, ".tmp.load")) << "a loaded file was not yet removed";
    }
    if (std::strcmp(c.crashPoint, "status_rename") == 0) {
        EXPECT_TRUE(anyFileEndsWith(inst.base() + "/log_data/" + account(), "_tmp")) << "a new status waits";
    }
    if (c.damagedTable) {
        for (const char* device : {"1", "2"})
            EXPECT_FALSE(fs::exists(inst.statusFile(account(), device, kDay2, 'F'))) << "positions reset first";
        EXPECT_TRUE(fs::exists(inst.tableFile(account(), "F20101014", ".MYD"))) << "the table not yet dropped";
    }

    // A new loader: one pass that may have to finish a recovery, then a pass and a poll.
    FakeEnv env;
    auto loader = inst.makeLoader(settings());
    runPasses(*loader, env, inst.listPath(), kT0 + 2000);
    runPasses(*loader, env, inst.listPath(), kT0 + 3000);
    EXPECT_EQ(inst.differences(), "") << log.text().substr(0, 4000);
    EXPECT_FALSE(anyFileEndsWith(tmp, ".load")) << "a leftover load file is removed";
    if (std::strcmp(c.crashPoint, "pipeline.loaded_before_unlink") == 0) {
        EXPECT_TRUE(log.contains("why still find")) << "the leftover was met and replaced";
    }
}

const CrashCase kCases[] = {
    {"after_load_before_unlink", "lp_crash_load", "pipeline.loaded_before_unlink", 5, false, false},
    {"after_unlink_before_save", "lp_crash_save", "pipeline.loaded_before_save", 2, false, false},
    {"at_status_rename", "lp_crash_rename", "status_rename", 3, false, false},
    {"tenth_flush_at_block_end", "lp_crash_tenth", "pipeline.strategic_saved", 2, true, false},
    {"repair_between_reset_and_drop", "lp_crash_repair", "pipeline.repair_reset_before_drop", 1, false, true},
};

INSTANTIATE_TEST_SUITE_P(Points, CrashDb, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

}  // namespace
