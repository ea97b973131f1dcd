// Recovery of a damaged day table: its read positions are reset for every device of the account,
// the table dropped, and its type and day read again from the first record, without duplicates.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr time_t kT0 = 1300000000;
constexpr int kDay2 = 20101014, kDay3 = 20101015;

lsw::StoreOptions store(const std::string& account, const std::string& types = "AF")
{
    lsw::StoreOptions o;
    o.accounts = {account};
    o.deviceIds = {"1", "2"};
    o.days = {kDay2, kDay3};
    o.types = types;
    o.recordsPerBlock = 5;
    o.seed = 21;
    return o;
}

// Everything of the store loaded: a pass and a poll.
void loadAll(PipelineInstallation& inst, CLoadAction& loader, FakeEnv& env, time_t start)
{
    env.setNow(start);
    ASSERT_EQ(loader.CheckAllAndLoad(inst.listPath().c_str()), 0);
    env.setNow(start + 300);
    ASSERT_EQ(loader.DealLefPathLogs(), 0);
}

// Late blocks for a day and type of both devices.
void appendLate(PipelineInstallation& inst, const std::string& account, int day, const std::string& types)
{
    lsw::StoreOptions late = store(account, types);
    late.days = {day};
    late.append = true;
    late.seed = 99;
    ASSERT_TRUE(inst.writeStore(late));
}

// The table cannot be read any more: its .frm file and the loader's copy of it are gone.
void loseDefinition(PipelineInstallation& inst, const std::string& account, const std::string& table)
{
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::remove(inst.tableFile(account, table, ".frm")));
    ASSERT_TRUE(fs::remove(inst.frmBackup(account, table)));
}

// Fault caught: a left path whose action table cannot be read any more was left broken (the
// partitioned table's data files outlived the drop and stood for the table again), or was
// recovered over and over in one poll.
TEST(RecoveryDb, DamagedTableOfALeftPathIsDroppedAndItsDayReadAgainAtOnce)
{
    RunLogCapture log;
    FakeEnv env;
    PipelineInstallation inst({"lp_rec_left"});
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(inst.writeStore(store("lp_rec_left")));
    inst.writeAccountFile();
    auto loader = inst.makeLoader();
    loadAll(inst, *loader, env, kT0);
    ASSERT_EQ(inst.differences(), "");

    appendLate(inst, "lp_rec_left", kDay3, "A");
    loseDefinition(inst, "lp_rec_left", "A20101015");
    env.setNow(kT0 + 600);
    ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();
    EXPECT_TRUE(log.contains("need recover 0")) << log.text();
    EXPECT_TRUE(log.contains("files of lp_rec_left.A20101015 left after the drop, remove them")) << log.text();
    EXPECT_EQ(inst.differences(), "") << "the day's A records are back, each once, after one poll";
    EXPECT_TRUE(fs::exists(inst.tableFile("lp_rec_left", "A20101015", ".frm")));
}

// Fault caught: a table damaged during the full pass stopped the pass, or its day was never
// read again (positions kept), or read again for one device only.
TEST(RecoveryDb, DamagedTableOfAPastDayIsRecoveredAndReloadedByTheNextPass)
{
    RunLogCapture log;
    FakeEnv env;
    PipelineInstallation inst({"lp_rec_past", "lp_rec_next"});
    ASSERT_TRUE(inst.ok());
    lsw::StoreOptions o = store("");
    o.accounts = inst.accounts();
    ASSERT_TRUE(inst.writeStore(o));
    inst.writeAccountFile();
    auto loader = inst.makeLoader();
    loadAll(inst, *loader, env, kT0);
    ASSERT_EQ(inst.differences(), "");

    appendLate(inst, "lp_rec_past", kDay2, "F");
    lsw::StoreOptions next = store("lp_rec_next", "F");
    next.days = {kDay2};
    next.append = true;
    next.seed = 98;
    ASSERT_TRUE(inst.writeStore(next));
    loseDefinition(inst, "lp_rec_past", "F20101014");
    env.setNow(kT0 + 1000);
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    EXPECT_TRUE(log.contains("need to recover, but wait to next time")) << log.text();
    EXPECT_EQ(inst.differences(nullptr, {"lp_rec_next"}), "") << "the pass went on with the next account";
    EXPECT_NE(inst.differences(nullptr, {"lp_rec_past"}), "") << "one device's rows wait for the next pass";

    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    EXPECT_EQ(inst.differences(), "");
}

// Fault caught: a table dropped by hand (or found damaged by the table check) was not reloaded,
// a table filled from type A records reset the wrong type, or the drop statement broke on an
// account name the server only takes quoted.
TEST(RecoveryDb, TableDroppedByHandIsReloadedOnceRecovered)
{
    RunLogCapture log;
    FakeEnv env;
    const std::string account = "lp-rec-dash";
    PipelineInstallation inst({account});
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(inst.writeStore(store(account)));
    inst.writeAccountFile();
    auto loader = inst.makeLoader();
    loadAll(inst, *loader, env, kT0);
    ASSERT_EQ(inst.differences(), "");

    ASSERT_EQ(inst.exec("DROP TABLE `" + account + "`.`U20101014`"), 0u);
    ASSERT_EQ(loader->Recover("U20101014", {"devid_1", "devid_2"}, account), 0) << log.text();
    for (const char* device : {"1", "2"}) {
        EXPECT_FALSE(fs::exists(inst.statusFile(account, device, kDay2, 'A'))) << "U rows come from type A";
        EXPECT_TRUE(fs::exists(inst.statusFile(account, device, kDay2, 'F')));
    }
    EXPECT_TRUE(log.contains("sql DROP TABLE IF EXISTS `lp-rec-dash`.`U20101014` ok")) << log.text();

    env.setNow(kT0 + 1000);
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    EXPECT_EQ(inst.differences(), "");
}

// Fault caught: a name that is no day table (from a damaged check answer, say) deleted
// read-status files or reached a statement.
TEST(RecoveryDb, RepairOfANameThatIsNoDayTableFailsAndTouchesNothing)
{
    RunLogCapture log;
    PipelineInstallation inst({"lp_rec_name"});
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(inst.writeStore(store("lp_rec_name", "F")));
    inst.writeAccountFile();
    FakeEnv env;
    auto loader = inst.makeLoader();
    loadAll(inst, *loader, env, kT0);
    for (const char* table : {"F2010101", "X20101014", "F20101014`; DROP DATABASE x", "../../F20101014", ""}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(loader->RepairTable(table, "lp_rec_name", {"devid_1"}, 1), 3);
    }
    EXPECT_TRUE(fs::exists(inst.statusFile("lp_rec_name", "1", kDay2, 'F')));
    EXPECT_EQ(inst.differences(), "");
}

}  // namespace
