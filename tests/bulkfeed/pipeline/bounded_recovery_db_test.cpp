// A table that is damaged again right after its recovery (here: a definition the server refuses,
// so every load of it asks for recovery) costs a bounded number of recoveries per poll or sweep;
// the other left paths, accounts and files go on.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

constexpr time_t kT0 = 1300000000;
constexpr int kDay2 = 20101014, kDay3 = 20101015;

size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The shipped definitions with the F and oprlog tables made impossible to create.
std::string brokenDefinitions(const ScratchDir& dir)
{
    std::string xml = readFile(LoaderDbInstallation::shippedDefinitions());
    xml = std::regex_replace(xml, std::regex("<F>create table[^<]*</F>"), "<F>create tabel `%s`(broken int)</F>");
    xml = std::regex_replace(xml, std::regex("<oprlog>create table[^<]*</oprlog>"),
                             "<oprlog>create tabel `%s`(broken int)</oprlog>");
    const std::string path = dir / "gwlog.xml";
    writeFile(path, xml);
    return path;
}

// Fault caught: a left path whose table asks for recovery again right after it was recovered
// was recovered without end in one poll, and the other left paths were never read.
TEST(BoundedRecoveryDb, TableDamagedAgainAfterItsRecoveryWaitsForTheNextPoll)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(kT0);
    ScratchDir definitions;
    PipelineInstallation inst({"lp_bound"}, brokenDefinitions(definitions));
    ASSERT_TRUE(inst.ok());
    // F records only in the newest day: the full pass reads the past day whole.
    lsw::StoreOptions o;
    o.deviceIds = {"1", "2"};
    o.days = {kDay2};
    o.types = "A";
    o.recordsPerBlock = 4;
    ASSERT_TRUE(inst.writeStore(o));
    o.days = {kDay3};
    o.types = "AF";
    o.seed = 2;
    ASSERT_TRUE(inst.writeStore(o));
    inst.writeAccountFile();
    inst.queueOprlog("lp_bound", "20110313000000_1", 1, 3);
    inst.queueOprlog("lp_bound", "20110313000000_2", 4, 3);
    auto loader = inst.makeLoader();

    ASSERT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0) << log.text();
    ASSERT_EQ(loader->leftPaths().size(), 2u);
    env.setNow(kT0 + 300);
    const size_t before = countOf(log.text(), "----------devid size");
    ASSERT_EQ(loader->DealLefPathLogs(), 0) << log.text();
    EXPECT_EQ(countOf(log.text(), "----------devid size") - before, 2u) << "one recovery for each left path"
                                                                           << log.text();
    EXPECT_EQ(countOf(log.text(), "table F20101015 still needs recovering after 1 recoveries"), 2u);
    EXPECT_EQ(inst.differences([](const RecordPlace& p) { return p.logType == 'A'; }), "")
        << "the A records of every day and device are in";

    // The operation log: two recoveries for each file, which then stays queued for the next
    // sweep; the second file is tried although the first failed.
    EXPECT_EQ(inst.oprlogQueue("lp_bound").size(), 2u);
    EXPECT_EQ(countOf(log.text(), "load oprlog to db fail"), 2u) << log.text();
}

}  // namespace
