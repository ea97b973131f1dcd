// The loader's full pass and left-path poll end to end against the test server: stores of several
// accounts, devices (with equal record numbers) and days, all seven log types; every table is
// compared with rows computed from the store generator's manifest.
#include <gtest/gtest.h>

#include "bulkfeed/reader/loader_walks.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/store_paths.h"
#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "tools/logstore_writer/data_file_writer.h"
#include "tools/logstore_writer/record_factory.h"
#include "tools/logstore_writer/rng.h"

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

bool pastDays(const RecordPlace& place) { return place.day < kDay3; }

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
    ASSERT_GE(inst.expected().at("lp_e2e_b").size(), 30u) << "nearly every table of every day has rows";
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

// Fault caught: a busy newest day waits for MaxReadFileInterTime although MinLeftSize bytes
// are there, or a quiet one is read before either limit is reached.
TEST(FullPassDb, NewestDayIsReadOnceMinLeftSizeBytesWait)
{
    struct Case {
        int32_t minLeftSize;
        bool readAtOnce;
    };
    for (const Case c : {Case{1, true}, Case{64 << 20, false}}) {
        SCOPED_TRACE(c.minLeftSize);
        RunLogCapture log;
        FakeEnv env;
        env.setNow(kT0);
        PipelineInstallation inst({"lp_minleft"});
        ASSERT_TRUE(inst.ok());
        lsw::StoreOptions o = smallStore();
        o.deviceIds = {"7"};
        o.days = {kDay2, kDay3};
        ASSERT_TRUE(inst.writeStore(o));
        inst.writeAccountFile();
        LoaderSettings settings = PipelineInstallation::testSettings();
        settings.minLeftSize = c.minLeftSize;
        auto loader = inst.makeLoader(settings);
        ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
        ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();
        EXPECT_EQ(inst.differences(c.readAtOnce ? nullptr : pastDays), "");
    }
}

// Fault caught: a full pass that finds every day read keeps no left path, so data that arrives
// in the newest day afterwards waits for the next full pass instead of the next poll.
TEST(FullPassDb, NewestDayStaysALeftPathWhenEverythingWasRead)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    PipelineInstallation inst({"lp_caughtup"});
    ASSERT_TRUE(inst.ok());
    lsw::StoreOptions o = smallStore();
    o.deviceIds = {"3"};
    o.days = {kDay2, kDay3};
    ASSERT_TRUE(inst.writeStore(o));
    inst.writeAccountFile();
    auto loader = inst.makeLoader();
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);
    env.setNow(kT0 + 300);
    ASSERT_EQ(loader->DealLefPathLogs(), 0);
    ASSERT_EQ(inst.differences(), "");

    // Nothing is unread now; the next pass still keeps the newest day.
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);
    ASSERT_EQ(loader->leftPaths().size(), 1u);
    EXPECT_EQ(loader->leftPaths()[0].path, inst.dayDirectory("lp_caughtup", "3", kDay3));

    lsw::StoreOptions more = o;
    more.days = {kDay3};
    more.append = true;
    more.seed = 12;
    ASSERT_TRUE(inst.writeStore(more));
    env.setNow(kT0 + 300 + 300);
    ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();
    EXPECT_EQ(inst.differences(), "");
}

// Fault caught: the position of a type whose last records make no row (a type 12 record, an
// empty payload) was never saved past them, so the day was opened and read again in every pass
// and never counted as caught up.
TEST(FullPassDb, TrailingRecordsWithoutRowsAreSavedAsRead)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    PipelineInstallation inst({"lp_trailing"});
    ASSERT_TRUE(inst.ok());
    const std::string day1 = inst.dayDirectory("lp_trailing", "5", kDay2);
    lsw::Rng rng(5);
    lsw::BlockSpec block;
    block.blockType = uint32_t(logstore::logTypeIndex('F'));
    std::vector<std::string> rows;
    for (uint32_t n = 1; n <= 4; ++n) {
        lsw::GeneratedRecord g = lsw::makeRecord('F', n, rng, lsw::RecordMix{0, 5});
        block.records.push_back(g.record);
        rows.push_back(std::to_string(n) + "\t5");
    }
    block.records.push_back(lsw::Record{12, std::string(20, 'x')});
    block.records.push_back(lsw::Record{1, ""});
    lsw::DataFileWriter file(logstore::dataFilePath(day1, 'F', 0));
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(file.appendBlock(block));
    lsw::StoreOptions newest = smallStore();
    newest.accounts = {"lp_trailing"};
    newest.deviceIds = {"5"};
    newest.days = {kDay3};
    newest.types = "F";
    ASSERT_TRUE(inst.writeStore(newest));
    inst.writeAccountFile();

    auto loader = inst.makeLoader();
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    EXPECT_EQ(inst.rows("SELECT CONCAT(record_no, '\t', device_word) FROM `lp_trailing`.`F20101014` ORDER BY 1").size(),
              rows.size());
    FileStatus saved;
    ASSERT_EQ(readFileStatus(inst.statusFile("lp_trailing", "5", kDay2, 'F').c_str(), saved), 0);
    EXPECT_EQ(saved.recordid, 6u) << "the two records without rows are read too";
    uint64_t left = 1;
    ASSERT_EQ(getLeftSize(day1.c_str(), &left), 0);
    EXPECT_EQ(left, 0u);
    std::vector<int> dates;
    ASSERT_EQ(getNewLogDates(logstore::deviceDirectory(inst.base(), "lp_trailing", "5").c_str(), dates), 0);
    EXPECT_EQ(dates, std::vector<int>{kDay3}) << "the past day counts as caught up";
}

}  // namespace
