// The loader's full pass and left-path poll end to end against the test server: stores of several
// accounts, devices (with equal record numbers) and days, all seven log types; every table is
// compared with rows computed from the store generator's manifest.
#include <gtest/gtest.h>

#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"

namespace {

constexpr time_t kT0 = 1300000000;
constexpr int kDay1 = 20101013, kDay2 = 20101014, kDay3 = 20101015;

lsw::StoreOptions smallStore()
{
    lsw::StoreOptions o;
    o.deviceIds = {"1", "2"};
    o.days = {kDay1, kDay2, kDay3};
    o.blocksPerFile = 2;
    o.recordsPerBlock = 6;
    o.seed = 11;
    return o;
}

bool pastDays(int day) { return day < kDay3; }

// Fault caught: rows lost or doubled on the way from the store to the tables, records of two
// devices with equal numbers merged, the newest day read by the full pass, the newest day not
// read once MaxReadFileInterTime has passed.
TEST(FullPassDb, EveryRecordOfEveryTypeLandsOnceAndTheNewestDayWaitsForItsPoll)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    PipelineInstallation inst({"lp_e2e_a", "lp_e2e_b"});
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(inst.writeStore(smallStore()));
    inst.writeAccountFile();
    ASSERT_EQ(inst.expected().at("lp_e2e_b").size(), 36u) << "every table of every day has rows";
    auto loader = inst.makeLoader();

    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    EXPECT_EQ(inst.differences(pastDays), "");
    for (const std::string& account : inst.accounts())
        for (const std::string& table : inst.tables(account))
            EXPECT_EQ(table.find(std::to_string(kDay3)), std::string::npos) << table << " read by the full pass";
    ASSERT_EQ(loader->leftPaths().size(), 4u);
    for (const LeftPath& left : loader->leftPaths())
        EXPECT_EQ(left.path, inst.dayDirectory(left.account, left.devid.substr(6), kDay3));
    ASSERT_EQ(loader->accountDevices().size(), 2u);
    EXPECT_EQ(loader->accountDevices()[1].devices.size(), 2u);

    // Neither MaxReadFileInterTime nor MinLeftSize reached: nothing is read.
    env.setNow(kT0 + 299);
    ASSERT_EQ(loader->DealLefPathLogs(), 0);
    EXPECT_EQ(inst.differences(pastDays), "");

    env.setNow(kT0 + 300);
    ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();
    EXPECT_EQ(inst.differences(), "");

    // A second pass and poll over a store read to its end add nothing.
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);
    env.setNow(kT0 + 1000);
    ASSERT_EQ(loader->DealLefPathLogs(), 0);
    EXPECT_EQ(inst.differences(), "");
    EXPECT_FALSE(loader->mysqlOpen()) << "no connection is held between polls";
}

}  // namespace
