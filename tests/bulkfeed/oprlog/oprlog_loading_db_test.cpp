// The operation-log queue against the test server: queued files loaded into `oprlog` and moved
// to the done directory, the taking rule, a lost or damaged table rebuilt from the done files,
// and no operation ever held twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "tools/oprlog_writer/oprlog_queue_writer.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint64_t> ids(uint64_t first, size_t count)
{
    std::vector<uint64_t> out(count);
    std::iota(out.begin(), out.end(), first);
    return out;
}

size_t countLines(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// An installation whose accounts the loader knows (one device, one day each).
struct OprlogInstallation {
    explicit OprlogInstallation(const std::vector<std::string>& accounts) : inst(accounts)
    {
        lsw::StoreOptions o;
        o.types = "F";
        o.blocksPerFile = 1;
        o.recordsPerBlock = 2;
        EXPECT_TRUE(inst.ok());
        EXPECT_TRUE(inst.writeStore(o));
        inst.writeAccountFile();
        loader = inst.makeLoader();
        EXPECT_EQ(loader->CheckAllAndLoad(inst.listPath().c_str()), 0);
    }
    std::string queued(const std::string& account, const std::string& name) const
    {
        return oqw::queueDirectory(inst.base(), account) + name;
    }

    RunLogCapture log;
    FakeEnv env;
    PipelineInstallation inst;
    std::unique_ptr<CLoadAction> loader;
};

// Fault caught: files loaded twice double nothing but a file that is not complete, not queued
// or not named for `oprlog` was taken, or one named like a day table filled that table.
TEST(OprlogLoadingDb, QueuedFilesAreLoadedOnceAndMovedToDone)
{
    OprlogInstallation o({"lp_opr_a", "lp_opr_noq"});
    PipelineInstallation& inst = o.inst;
    inst.queueOprlog("lp_opr_a", "20110313000000_1", 1, 5);
    inst.queueOprlog("lp_opr_a", "20110313000001_2", 6, 3);
    writeFile(o.queued("lp_opr_a", "b.dat"), "\\N\t100\t1\tx\ty\tz\t0\tq\n");
    writeFile(o.queued("lp_opr_a", "c.oprlog.part"), "\\N\t101\t1\tx\ty\tz\t0\tq\n");
    writeFile(o.queued("lp_opr_a", "A20101014.dat.load"), "\\N\t1\t1\t0\n");

    ASSERT_EQ(o.loader->DealOprLog(), 0) << o.log.text();
    EXPECT_EQ(inst.oprlogIds("lp_opr_a"), ids(1, 8));
    EXPECT_EQ(inst.oprlogDone("lp_opr_a"),
              (std::vector<std::string>{"20110313000000_1.oprlog.dat.load", "20110313000001_2.oprlog.dat.load"}));
    EXPECT_EQ(inst.oprlogQueue("lp_opr_a"),
              (std::vector<std::string>{"A20101014.dat.load", "b.dat", "c.oprlog.part"}));
    EXPECT_TRUE(o.log.contains("A20101014.dat.load does not name the table oprlog, skip")) << o.log.text();
    const auto tables = inst.tables("lp_opr_a");
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "A20101014"), 0) << "no day table from a queued file";
    EXPECT_TRUE(inst.tables("lp_opr_noq").empty()) << "an account without a queue is done at once";

    // The same operations queued again add nothing.
    inst.queueOprlog("lp_opr_a", "20110313000000_1", 1, 5);
    ASSERT_EQ(o.loader->DealOprLog(), 0);
    EXPECT_EQ(inst.oprlogIds("lp_opr_a"), ids(1, 8));
    EXPECT_EQ(inst.rows("SELECT operator, detail FROM `lp_opr_a`.`oprlog` WHERE opr_id = 2").at(0),
              (std::vector<std::string>{"op\t2", "value=2\nback\\slash \xe6\x97\xa5\xe5\xbf\x97"}))
        << "texts arrive byte for byte";
}

// Fault caught: a lost `oprlog` was recreated empty and only new operations went in, or the
// done files were queued again on every sweep.
TEST(OprlogLoadingDb, DroppedTableIsRebuiltFromTheDoneFilesOnce)
{
    OprlogInstallation o({"lp_opr_drop"});
    PipelineInstallation& inst = o.inst;
    inst.queueOprlog("lp_opr_drop", "20110313000000_1", 1, 5);
    inst.queueOprlog("lp_opr_drop", "20110313000001_2", 6, 3);
    ASSERT_EQ(o.loader->DealOprLog(), 0);
    ASSERT_EQ(inst.oprlogIds("lp_opr_drop"), ids(1, 8));

    const size_t requeuedBefore = countLines(o.log.text(), "oprlog not exist, call RepairTable");
    ASSERT_EQ(inst.exec("DROP TABLE `lp_opr_drop`.`oprlog`"), 0u);
    inst.queueOprlog("lp_opr_drop", "20110313000002_3", 9, 2);
    ASSERT_EQ(o.loader->DealOprLog(), 0) << o.log.text();
    EXPECT_EQ(inst.oprlogIds("lp_opr_drop"), ids(9, 2)) << "the new file; the requeued ones next sweep";
    EXPECT_EQ(inst.oprlogQueue("lp_opr_drop").size(), 2u);
    ASSERT_EQ(o.loader->DealOprLog(), 0);
    ASSERT_EQ(o.loader->DealOprLog(), 0);
    EXPECT_EQ(inst.oprlogIds("lp_opr_drop"), ids(1, 10));
    EXPECT_TRUE(inst.oprlogQueue("lp_opr_drop").empty());
    EXPECT_EQ(inst.oprlogDone("lp_opr_drop").size(), 3u);
    EXPECT_EQ(countLines(o.log.text(), "oprlog not exist, call RepairTable"), requeuedBefore + 1) << o.log.text();
}

// Fault caught: a damaged `oprlog` (its definition lost) ended the sweep for good instead of
// being dropped and rebuilt from every loaded file.
TEST(OprlogLoadingDb, DamagedTableIsDroppedAndRebuilt)
{
    OprlogInstallation o({"lp_opr_dmg"});
    PipelineInstallation& inst = o.inst;
    inst.queueOprlog("lp_opr_dmg", "20110313000000_1", 1, 5);
    ASSERT_EQ(o.loader->DealOprLog(), 0);
    ASSERT_EQ(inst.exec("FLUSH TABLES"), 0u);
    ASSERT_TRUE(fs::remove(inst.tableFile("lp_opr_dmg", "oprlog", ".frm")));
    ASSERT_TRUE(fs::remove(inst.frmBackup("lp_opr_dmg", "oprlog")));

    inst.queueOprlog("lp_opr_dmg", "20110313000001_2", 6, 3);
    ASSERT_EQ(o.loader->DealOprLog(), 0) << o.log.text();
    ASSERT_EQ(o.loader->DealOprLog(), 0) << o.log.text();
    EXPECT_EQ(inst.oprlogIds("lp_opr_dmg"), ids(1, 8)) << o.log.text();
    EXPECT_TRUE(inst.oprlogQueue("lp_opr_dmg").empty());
}

// Fault caught: a connection still open to another account's database was taken as the
// connection to this account, and its operations went into the other account's table.
TEST(OprlogLoadingDb, OperationsGoIntoTheirOwnAccountsDatabase)
{
    OprlogInstallation o({"lp_opr_own", "lp_opr_other"});
    PipelineInstallation& inst = o.inst;
    inst.queueOprlog("lp_opr_own", "20110313000000_1", 1, 3);
    ASSERT_EQ(o.loader->ConnectMySqlUntilSuccess("lp_opr_other"), 0);
    ASSERT_EQ(o.loader->DealOprLog("lp_opr_own"), 0);
    EXPECT_EQ(inst.oprlogIds("lp_opr_own"), ids(1, 3));
    const auto tables = inst.tables("lp_opr_other");
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "oprlog"), 0);
}

}  // namespace
