// The loader beside a writer that is still writing: blocks appended to the newest day (and new
// files begun) while the left paths are polled, and a new day begun while the old one still
// receives late blocks. The tables end up equal to everything the writer wrote.
#include <gtest/gtest.h>

#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/forked_child.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

constexpr time_t kT0 = 1300000000;
constexpr int kDay2 = 20101014, kDay3 = 20101015, kDay4 = 20101016;

lsw::StoreOptions store(const std::string& account)
{
    lsw::StoreOptions o;
    o.accounts = {account};
    o.deviceIds = {"1", "2"};
    o.days = {kDay2, kDay3};
    o.recordsPerBlock = 4;
    o.seed = 41;
    return o;
}

// Fault caught: blocks the writer appended while a type was read, or a file it began meanwhile,
// were passed over or read twice; a position was saved past what was loaded.
TEST(LiveWriterDb, WriterAppendingToTheNewestDayWhileTheLoaderPolls)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    PipelineInstallation inst({"lp_live"});
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(inst.writeStore(store("lp_live")));
    inst.writeAccountFile();
    LoaderSettings settings = PipelineInstallation::testSettings();
    settings.minLeftSize = 1;  // every poll reads what is waiting
    auto loader = inst.makeLoader(settings);
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);

    constexpr int kRounds = 12;
    ScratchDir manifests;
    ForkedChild writer([&](int reportFd) {
        for (int round = 0; round < kRounds; ++round) {
            lsw::StoreOptions more = store("lp_live");
            more.base = inst.base();
            more.days = {kDay3};
            more.append = true;
            more.filesPerType = round % 3 == 2 ? 2 : 1;  // now and then a new file begins
            more.blocksPerFile = 1;
            more.seed = 100 + round;
            more.manifestPath = manifests / ("writer" + std::to_string(round) + ".tsv");
            lsw::StoreSummary summary;
            std::string error;
            if (!lsw::generateStore(more, summary, error))
                return 1;
        }
        writeAll(reportFd, "done\n");
        return 0;
    });
    int polls = 0;
    while (!writer.hasOutput(0)) {
        ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();
        ++polls;
    }
    ASSERT_EQ(writer.wait(), 0);
    for (int round = 0; round < kRounds; ++round)
        inst.addManifest(manifests / ("writer" + std::to_string(round) + ".tsv"));
    ASSERT_EQ(loader->DealLefPathLogs(), 0);
    EXPECT_EQ(inst.differences(), "") << polls << " polls while the writer wrote";
}

// Fault caught: once a device began a new day, blocks that still arrived for the day before were
// never loaded (the old left path dropped, or the old day not read again by the next pass).
TEST(LiveWriterDb, LateBlocksOfTheDayBeforeAfterANewDayBegan)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    PipelineInstallation inst({"lp_late"});
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(inst.writeStore(store("lp_late")));
    inst.writeAccountFile();
    auto loader = inst.makeLoader();
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);
    env.setNow(kT0 + 300);
    ASSERT_EQ(loader->DealLefPathLogs(), 0);
    ASSERT_EQ(inst.differences(), "");

    auto late = [&](int seed) {
        lsw::StoreOptions o = store("lp_late");
        o.days = {kDay3};
        o.append = true;
        o.seed = seed;
        ASSERT_TRUE(inst.writeStore(o));
    };
    lsw::StoreOptions newDay = store("lp_late");
    newDay.days = {kDay4};
    newDay.seed = 50;
    ASSERT_TRUE(inst.writeStore(newDay));
    late(51);

    // The old day is still the left path until the next pass: its late blocks come in.
    env.setNow(kT0 + 600);
    ASSERT_EQ(loader->DealLefPathLogs(), 0);
    EXPECT_EQ(inst.differences([](const RecordPlace& p) { return p.day <= kDay3; }), "");

    // More late blocks, then the pass: the old day is read as a past day, the new one polled.
    late(52);
    env.setNow(kT0 + 900);
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);
    EXPECT_EQ(inst.differences([](const RecordPlace& p) { return p.day <= kDay3; }), "");
    ASSERT_EQ(loader->leftPaths().size(), 2u);
    EXPECT_EQ(loader->leftPaths()[0].path.substr(loader->leftPaths()[0].path.size() - 8), std::to_string(kDay4));
    late(53);
    env.setNow(kT0 + 1200);
    ASSERT_EQ(loader->DealLefPathLogs(), 0);
    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);
    EXPECT_EQ(inst.differences(), "");
}

}  // namespace
