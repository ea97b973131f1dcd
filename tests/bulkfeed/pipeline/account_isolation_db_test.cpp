// One account's lasting trouble (its database missing, a directory the loader cannot write)
// is logged and that account passed over until the next pass: the other accounts are loaded,
// their left paths polled and their operation logs taken, and the troubled account catches up
// once its trouble is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "bulkfeed/mysql/sql_password.h"
#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"

namespace {

constexpr time_t kT0 = 1300000000;
constexpr int kDay2 = 20101014, kDay3 = 20101015;

std::vector<uint64_t> ids(uint64_t first, size_t count)
{
    std::vector<uint64_t> out(count);
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Fault caught: the first account whose database was missing, or whose day directory could not
// take a read-status directory, ended the whole pass (and, restarted, ended it again at the
// same place), so no account after it was ever loaded.
TEST(AccountIsolationDb, ATroubledAccountIsPassedOverAndCatchesUpLater)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    PipelineInstallation inst({"lp_iso_a", "lp_iso_b", "lp_iso_c"});
    ASSERT_TRUE(inst.ok());
    lsw::StoreOptions o;
    o.deviceIds = {"1", "2"};
    o.days = {kDay2, kDay3};
    o.types = "AFT";
    o.recordsPerBlock = 5;
    ASSERT_TRUE(inst.writeStore(o));
    inst.writeAccountFile();
    for (const std::string& account : inst.accounts())
        inst.queueOprlog(account, "20110313000000_1", 1, 4);

    // b: no database; c: device 1's past day cannot take its read_status directory.
    ASSERT_EQ(inst.exec("DROP DATABASE `lp_iso_b`"), 0u);
    const std::string blocked = inst.dayDirectory("lp_iso_c", "1", kDay2) + "/read_status";
    writeFile(blocked, "not a directory");

    auto loader = inst.makeLoader();
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    EXPECT_TRUE(log.contains("db lp_iso_b not exist, error")) << log.text();
    EXPECT_TRUE(log.contains("account lp_iso_c skipped until the next pass")) << log.text();
    ASSERT_EQ(loader->DealOprLog(), 0);
    env.setNow(kT0 + 300);
    ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();

    // a whole; c without device 1, but for the rows of its first type, loaded before its
    // position could not be saved (they are read again, and add nothing, next pass). Device 1's
    // newest day is polled only after its past day was read.
    EXPECT_EQ(inst.differences([](const RecordPlace& p) {
                  return p.account == "lp_iso_a" ||
                         (p.account == "lp_iso_c" &&
                          (p.device == "devid_2" || (p.day == kDay2 && p.logType == 'A')));
              }),
              "");
    EXPECT_TRUE(log.contains("save status fail")) << log.text();
    EXPECT_EQ(inst.oprlogIds("lp_iso_a"), ids(1, 4));
    EXPECT_EQ(inst.oprlogIds("lp_iso_c"), ids(1, 4)) << "a recorded account's operation log is swept";
    EXPECT_EQ(inst.oprlogQueue("lp_iso_b").size(), 1u) << "b's file waits in its queue";

    // The trouble gone, the next pass brings every account up to date.
    std::filesystem::remove(blocked);
    ASSERT_EQ(inst.exec("CREATE DATABASE `lp_iso_b`"), 0u);
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    env.setNow(kT0 + 600);
    ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();
    EXPECT_EQ(inst.differences(), "");
    EXPECT_EQ(inst.oprlogIds("lp_iso_b"), ids(1, 4));
    EXPECT_TRUE(inst.oprlogQueue("lp_iso_b").empty());
}

// A server user that may use the first account's database but not the second's.
struct LimitedUser {
    explicit LimitedUser(PipelineInstallation& inst) : inst(inst)
    {
        inst.exec("DROP USER IF EXISTS 'lp_limited'@'%'");
        EXPECT_EQ(inst.exec("CREATE USER 'lp_limited'@'%' IDENTIFIED BY 'limited-pw'"), 0u);
        EXPECT_EQ(inst.exec("GRANT FILE ON *.* TO 'lp_limited'@'%'"), 0u);
        EXPECT_EQ(inst.exec("GRANT ALL ON `lp_ref_a`.* TO 'lp_limited'@'%'"), 0u);
        const MysqlTestServer& server = mysqlTestServer();
        writeFile(inst.programDirectory() + "/config/dbconf.ini",
                  "[DB_CONFIG]\r\nSQLPort = " + std::to_string(server.port) + "\r\nSQLServer = " + server.host +
                      "\r\nSQLUser = lp_limited\r\nSQLPWD = " + encipherSqlPassword("limited-pw") + "\r\n");
    }
    ~LimitedUser() { inst.exec("DROP USER IF EXISTS 'lp_limited'@'%'"); }
    PipelineInstallation& inst;
};

// Fault caught: an account whose database the server refuses to the loader's user (1044) was
// waited for without end, and no account after it was loaded.
TEST(AccountIsolationDb, AccountWhoseDatabaseIsRefusedIsPassedOver)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    PipelineInstallation inst({"lp_ref_b", "lp_ref_a"});
    ASSERT_TRUE(inst.ok());
    LimitedUser user(inst);
    lsw::StoreOptions o;
    o.days = {kDay2, kDay3};
    o.types = "F";
    ASSERT_TRUE(inst.writeStore(o));
    inst.writeAccountFile();
    auto loader = inst.makeLoader();
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    EXPECT_TRUE(log.contains("db lp_ref_b refused, error 1044")) << log.text();
    EXPECT_EQ(inst.differences([](const RecordPlace& p) { return p.account == "lp_ref_a" && p.day == kDay2; }), "");
}

}  // namespace
