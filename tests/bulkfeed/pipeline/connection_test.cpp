// The loader's connection to an account's database when the server cannot be reached: the wait
// wakes on the stop signal and reports the stop, and a load gives up after a few rounds.
#include <gtest/gtest.h>

#include "bulkfeed/mysql/sql_password.h"
#include "bulkfeed/pipeline/load_action.h"
#include "common/runtime/running_flag.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

// An installation whose dbconf.ini names a port nothing listens on.
struct UnreachableServer {
    UnreachableServer()
    {
        writeFile(root / "mysql_path.ini", "[mysql]\r\npath = " + (root / "base") + "\r\n");
        writeFile(root / "hx/config/dbconf.ini", "[DB_CONFIG]\r\nSQLPort = 1\r\nSQLServer = 127.0.0.1\r\n"
                                                 "SQLUser = root\r\nSQLPWD = " +
                                                     encipherSqlPassword("x") + "\r\n");
    }
    ~UnreachableServer() { g_running = 1; }
    ScratchDir root;
};

// Fault caught: a stop that comes while the server is being waited for was reported as a
// connection (0) without one, and the pass went on to load into nothing.
TEST(LoaderConnection, StopWhileWaitingForTheServerIsReportedAsStop)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(1300000000);
    UnreachableServer server;
    CLoadAction loader;
    ASSERT_EQ(loader.AnaylzInit(LoaderSettings()), 0);
    ASSERT_EQ(loader.InitLoaderPaths(server.root / "hx"), 0);
    env.onSleep = [&](unsigned) {
        if (env.sleptMs >= 3 * CLoadAction::kConnectPauseMs)
            requestStop();
    };
    EXPECT_EQ(loader.ConnectMySqlUntilSuccess("acct"), -552);
    EXPECT_FALSE(loader.mysqlOpen());
    EXPECT_TRUE(log.contains("OpenMysql faield, sleep and retry errcode ")) << log.text();
    EXPECT_GE(env.sleptMs, 3u * CLoadAction::kConnectPauseMs) << "it waited between attempts";
}

// Fault caught: a load whose database stays unreachable looped for ever instead of failing
// after a few paused rounds.
TEST(LoaderConnection, LoadGivesUpWhenTheServerStaysAway)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(1300000000);
    UnreachableServer server;
    writeFile(server.root / "base/log_data/tmp/F20101015.tmp.load", "\\N\t1\t1\t0\n");
    LoaderMysql mysql;
    LoadPaths paths{server.root / "hx", server.root.path() + "/", server.root / "base"};
    std::string database = "acct", table;
    LoadContext ctx{mysql, paths, database, table};
    CTableLoader loader(ctx);
    EXPECT_EQ(loader.LoadWithRepair((server.root / "base/log_data/tmp/F20101015.tmp.load").c_str()), 3);
    EXPECT_TRUE(log.contains("database still in trouble after 5 rounds, give up")) << log.text();
    EXPECT_GE(env.sleptMs, uint64_t(CTableLoader::kMaxTroubleRounds - 1) * CTableLoader::kReopenPauseMs);
}

}  // namespace
