// The flush of load files and the save of read positions when things go wrong between them: a
// load file that vanished, a stop in the middle of a type, load files left by an earlier run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/logstore/log_store_access.h"
#include "common/runtime/running_flag.h"
#include "support/bulkfeed/pipeline_installation.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr time_t kT0 = 1300000000;
constexpr int kDay2 = 20101014, kDay3 = 20101015;

bool endsWith(const char* text, const char* suffix)
{
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

bool pastDay(const RecordPlace& p) { return p.day == kDay2; }

struct FlushFixture {
    explicit FlushFixture(const std::string& account) : inst({account})
    {
        env.setNow(kT0);
        lsw::StoreOptions o;
        o.days = {kDay2, kDay3};
        o.types = "AFIT";
        o.recordsPerBlock = 5;
        o.seed = 31;
        EXPECT_TRUE(inst.ok());
        EXPECT_TRUE(inst.writeStore(o));
        inst.writeAccountFile();
        loader = inst.makeLoader();
    }
    ~FlushFixture() { g_running = 1; }

    std::string status(char type) const { return inst.statusFile(inst.accounts()[0], "1", kDay2, type); }
    uint32_t savedRecord(char type) const
    {
        FileStatus s;
        return readFileStatus(status(type).c_str(), s) == 0 ? s.recordid : 0;
    }

    RunLogCapture log;
    FakeEnv env;
    PipelineInstallation inst;
    std::unique_ptr<CLoadAction> loader;
};

// Fault caught: a load file that disappeared after rows were written to it was skipped as "not
// exist" and the type's position saved after it: its rows were lost for good.
TEST(FlushFaultsDb, LoadFileThatVanishedWithItsRowsFailsAndSavesNothing)
{
    FlushFixture f("lp_flush_gone");
    f.env.onOpen = [](const char* path, const char* mode) {
        FILE* file = platform::systemEnv().openFile(path, mode);
        static bool removed = false;
        if (file && !removed && endsWith(path, "/F20101014.tmp")) {
            removed = true;
            std::remove(path);  // the stream goes on writing to the unlinked file
        }
        return file;
    };
    ASSERT_EQ(f.loader->CheckAllAndLoad(f.inst.listPath().c_str()), 0);
    EXPECT_TRUE(f.log.contains("vanished with its rows, the load fails")) << f.log.text();
    EXPECT_EQ(f.savedRecord('F'), 0u) << "no position saved over rows that never reached the table";
    EXPECT_GT(f.savedRecord('A'), 0u);

    f.env.onOpen = nullptr;
    ASSERT_EQ(f.loader->CheckAllAndLoad(f.inst.listPath().c_str()), 0);
    EXPECT_EQ(f.inst.differences(pastDay), "");
}

// Fault caught: a stop that came while a type was drained saved that type's position (or
// loaded part of it and saved), so the rest of its records were never read.
TEST(FlushFaultsDb, StopInTheMiddleOfATypeLeavesItsPositionUnsaved)
{
    FlushFixture f("lp_flush_stop");
    f.env.onOpen = [](const char* path, const char* mode) {
        if (endsWith(path, "/T20101014.tmp"))
            requestStop();
        return platform::systemEnv().openFile(path, mode);
    };
    EXPECT_EQ(f.loader->CheckAllAndLoad(f.inst.listPath().c_str()), -552);
    EXPECT_GT(f.savedRecord('A'), 0u);
    EXPECT_GT(f.savedRecord('F'), 0u);
    EXPECT_GT(f.savedRecord('I'), 0u);
    EXPECT_FALSE(fs::exists(f.status('T'))) << "the type being drained keeps its old position";
    const auto tables = f.inst.tables("lp_flush_stop");
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "T20101014"), 0) << "nothing more was loaded";

    g_running = 1;
    f.env.onOpen = nullptr;
    ASSERT_EQ(f.loader->CheckAllAndLoad(f.inst.listPath().c_str()), 0);
    EXPECT_EQ(f.inst.differences(pastDay), "");
}

// Fault caught: a ".load" file of an interrupted run was loaded (its rows numbered by another
// pass) or blocked the rename, and a ".tmp" left behind kept its rows in the next load.
TEST(FlushFaultsDb, LoadFilesOfAnEarlierRunAreReplaced)
{
    FlushFixture f("lp_flush_left");
    const std::string tmp = f.inst.base() + "/log_data/tmp/";
    writeFile(tmp + "F20101014.tmp.load", "\\N\t999\t1\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t00:00:01\t0\n");
    writeFile(tmp + "I20101014.tmp", "\\N\t998\t1\t0\n");
    ASSERT_EQ(f.loader->CheckAllAndLoad(f.inst.listPath().c_str()), 0) << f.log.text();
    EXPECT_TRUE(f.log.contains("why still find " + tmp + "F20101014.tmp.load???")) << f.log.text();
    EXPECT_EQ(f.inst.differences(pastDay), "") << "no row of the leftovers";
    EXPECT_FALSE(fs::exists(tmp + "F20101014.tmp.load"));
}

}  // namespace
