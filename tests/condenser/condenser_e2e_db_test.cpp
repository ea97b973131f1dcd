// The summary builder as a real process against the test server: a whole store summarised into
// day, week and month tables that match the generated records row by row, new files of the
// current day taken up in a later cycle, the single-instance guard, and the wait for an outside
// conversion.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "common/platform/file.h"
#include "common/platform/single_instance.h"
#include "condenser/config/dbcfg.h"
#include "condenser/converter/filelist.h"
#include "condenser/config/filelock.h"
#include "support/condenser/condenser_installation.h"
#include "support/condenser/summary_expectation.h"
#include "support/private_instance_guard.h"
#include "tools/logstore_writer/record_factory.h"

namespace {

using namespace std::chrono_literals;

const char* const kProgram = TEST_BINARY_DIR "/condenser/condenser";
const char* const kDefinitions = TEST_SOURCE_DIR "/deploy/hx/xml/gwlog.xml";

// Generous: a deadline only turns a hang into a failure.
constexpr auto kStartDeadline = 60s;
constexpr auto kStopDeadline = 15s;

void expectSummariesMatchManifest(CondenserInstallation& installation)
{
    SummaryTables expected, actual;
    std::string error;
    ASSERT_TRUE(expectedSummaries(installation.manifest(), expected, error)) << error;
    ASSERT_TRUE(readSummaryTables(installation.server(), installation.databases(), actual, error)) << error;
    std::string text;
    for (const std::string& d : summaryDifferences(expected, actual))
        text += d + "\n";
    EXPECT_TRUE(text.empty()) << text;
    EXPECT_GT(rowCount(expected), 0u);
}

// Every (kind, file) pair is recorded exactly once in its device's and day's bookkeeping table:
// A files as A and U, F files as F, T files as T.
void expectBookkeepingMatchesManifest(CondenserInstallation& installation)
{
    std::map<std::string, std::set<std::string>> expected;  // "db.LogMid_<dev>_<day>" -> "K:file"
    for (const lsw::ManifestRow& row : installation.manifest()) {
        DataFilePlace p;
        ASSERT_TRUE(parseDataFilePath(row.path, p)) << row.path;
        auto& pairs = expected[p.database + ".LogMid_" + p.deviceId + "_" + std::to_string(p.day)];
        pairs.insert(std::string(1, p.type) + ":" + std::to_string(p.fileId));
        if (p.type == 'A')
            pairs.insert("U:" + std::to_string(p.fileId));
    }
    for (const auto& [table, pairs] : expected) {
        const std::string db = table.substr(0, table.find('.'));
        const std::string name = table.substr(table.find('.') + 1);
        MYSQL* mysql = installation.server().handle();
        const std::string sql = "SELECT type, time, begin, end FROM `" + db + "`.`" + name + "`";
        ASSERT_EQ(mysql_real_query(mysql, sql.data(), sql.size()), 0) << sql << ": " << mysql_error(mysql);
        MYSQL_RES* result = mysql_store_result(mysql);
        ASSERT_NE(result, nullptr);
        std::multiset<std::string> actual;
        while (MYSQL_ROW r = mysql_fetch_row(result)) {
            actual.insert(std::string(r[0]) + ":" + r[1]);
            EXPECT_STREQ(r[2], "0");
            EXPECT_STREQ(r[3], "0");
        }
        mysql_free_result(result);
        EXPECT_EQ(actual, std::multiset<std::string>(pairs.begin(), pairs.end())) << table;
    }
}

void expectNoMemoryTablesLeft(CondenserInstallation& installation)
{
    for (const std::string& db : installation.databases())
        EXPECT_TRUE(installation.tablesLike(db, "Mem\\_%").empty()) << db;
}

// Stops the program with SIGTERM: status 0, and no process of this installation's copy is left.
void stopWithSigterm(CondenserInstallation& installation, CondenserProcess& process)
{
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitExit(kStopDeadline), 0) << installation.runLog().text();
    EXPECT_TRUE(processesRunning(installation.programPath()).empty());
}

bool waitForStart(CondenserInstallation& installation, size_t starts)
{
    return waitUntil(
        [&] {
            installation.runLog().refresh();
            return installation.runLog().count("make mid table service is starting") >= starts;
        },
        kStartDeadline);
}

TEST(CondenserEndToEnd, SummarisesTwoDatabasesOverWeekAndMonthBoundsThenTakesUpNewFilesOfTheCurrentDay)
{
    CondenserInstallation installation(kProgram, kDefinitions, {"cde2e_north", "cde2e_south"});
    ASSERT_TRUE(installation.ok()) << installation.error();

    // Friday 20120330, Saturday 20120331 (end of a week and of a month), Sunday 20120401.
    lsw::StoreOptions options;
    options.deviceIds = {"3", "41", "7"};
    options.days = {20120330, 20120331, 20120401};
    options.types = "AFT";
    options.filesPerType = 3;
    options.blocksPerFile = 3;
    options.recordsPerBlock = 30;
    options.compressedFraction = 0.5;
    options.seed = 20120330;
    options.profile = lsw::Profile::Realistic;
    std::string error;
    ASSERT_TRUE(installation.generateStore(options, error)) << error;
    ASSERT_TRUE(installation.ageDataFiles(1000));

    // The records include every case the aggregation must tell apart, and records of one file
    // that the builder adds up into one row before the server sees them.
    size_t notTimed = 0, actionOnly = 0, perApp = 0, otherResult = 0;
    for (const lsw::ManifestRow& row : installation.manifest()) {
        const lsw::RecordFacts& f = row.facts;
        if (f.isOnline && f.servCrc == lsw::kServCrcNotTimed)
            ++notTimed;
        if (f.isAction && (f.servCrc != lsw::kServCrcCountedPerApp || f.index1 == 0))
            ++actionOnly;
        if (f.isAction && f.servCrc == lsw::kServCrcCountedPerApp && f.index1 != 0)
            ++perApp;
        if (f.isAction && f.result != 2 && f.result != 3 && f.result != 4)
            ++otherResult;
        ASSERT_EQ(row.blockState, "ok");
    }
    EXPECT_GT(notTimed, 0u);
    EXPECT_GT(actionOnly, 0u);
    EXPECT_GT(perApp, 0u);
    EXPECT_GT(otherResult, 0u);
    const std::map<char, uint64_t> shared = recordsSharingARowInTheirFile(installation.manifest());
    for (char kind : {'A', 'U', 'F', 'T'})
        EXPECT_GT(shared.count(kind) ? shared.at(kind) : 0u, 0u) << kind;
    SummaryTables expected;
    ASSERT_TRUE(expectedSummaries(installation.manifest(), expected, error)) << error;
    for (const char* table : {"cde2e_north.MidA7W_20120331", "cde2e_north.MidA7W_20120407",
                              "cde2e_south.MidF1M_20120331", "cde2e_south.MidF1M_20120430",
                              "cde2e_north.MidU1D_20120401", "cde2e_south.MidT7W_20120407"})
        EXPECT_TRUE(expected.count(table)) << table;

    CondenserProcess& process = installation.start();
    ASSERT_TRUE(waitUntil([&] { return installation.allSummarised() || !process.running(); }, 180s))
        << installation.unsummarised();
    ASSERT_TRUE(process.running()) << installation.runLog().text();
    ASSERT_TRUE(installation.allSummarised()) << installation.unsummarised();
    expectSummariesMatchManifest(installation);
    expectBookkeepingMatchesManifest(installation);

    // More files arrive for the current (latest) day; every other block of them is compressed.
    const struct {
        const char* db;
        const char* device;
        char type;
        uint32_t files;
    } arrivals[] = {{"cde2e_north", "3", 'A', 2}, {"cde2e_north", "3", 'T', 2}, {"cde2e_north", "7", 'F', 1},
                    {"cde2e_south", "41", 'F', 2}, {"cde2e_south", "41", 'A', 1}};
    uint64_t seed = 77;
    for (const auto& a : arrivals)
        ASSERT_TRUE(installation.addDataFiles(a.db, a.device, 20120401, a.type, 3, a.files, 2, 25, seed++, error))
            << error;
    ASSERT_TRUE(installation.ageDataFiles(1000));

    // The program sleeps a minute between idle cycles; the next cycle takes the new files up.
    ASSERT_TRUE(waitUntil([&] { return installation.allSummarised() || !process.running(); }, 150s))
        << installation.unsummarised();
    ASSERT_TRUE(process.running()) << installation.runLog().text();
    expectSummariesMatchManifest(installation);
    expectBookkeepingMatchesManifest(installation);
    expectNoMemoryTablesLeft(installation);

    stopWithSigterm(installation, process);
    RunLogFollower& log = installation.runLog();
    log.refresh();
    EXPECT_EQ(log.count("make mid table service is starting"), 1u);
    EXPECT_TRUE(log.contains("Recv signal:15 ... "));
    EXPECT_EQ(log.count("failed"), 0u) << log.text();
    EXPECT_EQ(log.count("faild"), 0u) << log.text();
}

// An upgrade date that is no calendar date would pass over every week and month table: it is
// refused at start and the tables are filled as without an upgrade date.
TEST(CondenserEndToEnd, UpgradeDateThatIsNoDateIsIgnored)
{
    CondenserInstallation installation(kProgram, kDefinitions, {"cde2e_upgrade"});
    ASSERT_TRUE(installation.ok()) << installation.error();
    lsw::StoreOptions options;
    options.deviceIds = {"5"};
    options.days = {20120331};
    options.types = "AF";
    options.filesPerType = 1;
    options.blocksPerFile = 1;
    options.recordsPerBlock = 20;
    options.seed = 99;
    std::string error;
    ASSERT_TRUE(installation.generateStore(options, error)) << error;
    ASSERT_TRUE(installation.ageDataFiles(1000));
    const std::string updateIni = installation.root() + "/zoraz/src/update.ini";
    writeFile(updateIni, "[9.4R7]\nupdate = 99999999\n");

    CondenserProcess& process = installation.start();
    ASSERT_TRUE(waitUntil([&] { return installation.allSummarised() || !process.running(); }, 120s))
        << installation.unsummarised();
    expectSummariesMatchManifest(installation);
    stopWithSigterm(installation, process);
    installation.runLog().refresh();
    EXPECT_TRUE(installation.runLog().contains("update date 99999999 in ../zoraz/src/update.ini is not a calendar "
                                               "date, ignored"))
        << installation.runLog().text();
}

TEST(CondenserEndToEnd, SecondInstanceExitsWithStatusOneWhileTheFirstKeepsRunning)
{
    CondenserInstallation installation(kProgram, kDefinitions, {"cde2e_single"});
    ASSERT_TRUE(installation.ok()) << installation.error();
    writeFile(installation.storeDirectory("cde2e_single") + "/.keep", "");

    CondenserProcess& first = installation.start();
    ASSERT_TRUE(waitForStart(installation, 1)) << installation.runLog().text();

    CondenserProcess& second = installation.start({"debug=1"}, false);
    EXPECT_EQ(second.waitExit(kStartDeadline), 1);
    installation.runLog().refresh();
    EXPECT_TRUE(installation.runLog().contains("Another instence is running now!")) << installation.runLog().text();
    EXPECT_EQ(installation.runLog().count("make mid table service is starting"), 1u);
    EXPECT_TRUE(first.running());

    // The first one still works: it reaches its idle wait, and it stops at SIGTERM.
    EXPECT_TRUE(waitUntil(
        [&] {
            installation.runLog().refresh();
            return installation.runLog().contains("make midle table for db cde2e_single");
        },
        kStartDeadline));
    EXPECT_TRUE(first.running());
    stopWithSigterm(installation, first);

    // Its guard went with it: the next start is the only instance again.
    CondenserProcess& third = installation.start({"debug=1"}, false);
    ASSERT_TRUE(waitForStart(installation, 2)) << installation.runLog().text();
    EXPECT_TRUE(third.running());
    stopWithSigterm(installation, third);
}

// A lock directory that other users could write to is refused: the program says why and exits
// with status 1 rather than run with a guard that others could plant.
TEST(CondenserEndToEnd, UnsafeLockDirectoryStopsTheStartWithItsReason)
{
    CondenserInstallation installation(kProgram, kDefinitions, {"cde2e_guard"});
    ASSERT_TRUE(installation.ok()) << installation.error();
    std::string error;
    if (!usePrivateInstanceGuard("Global\\HalvexEvent_Condenser", error))
        GTEST_SKIP() << "the lock directory is not private to this test: " << error;
    const std::string locks = platform::SingleInstanceGuard::defaultLockDirectory();
    ASSERT_EQ(chmod(locks.c_str(), 0777), 0);
    CondenserProcess& process = installation.start({"debug=1"}, false);
    const int status = process.waitExit(kStartDeadline);
    ASSERT_EQ(chmod(locks.c_str(), 0755), 0);
    EXPECT_EQ(status, 1);
    RunLogFollower& log = installation.runLog();
    log.refresh();
    EXPECT_TRUE(log.contains("CreateEvent Global\\HalvexEvent_Condenser failed!")) << log.text();
    EXPECT_TRUE(log.contains("single instance guard: lock directory " + locks +
                             " may be written by other users (mode 0777); only its owner may write there"))
        << log.text();
    EXPECT_EQ(log.count("make mid table service is starting"), 0u);
}

// Writes the converter's position store "midconvert.conf" under its lock, as the converter does.
void writeConvertPosition(const std::string& listDirectory, int pos)
{
    const std::string path = listDirectory + "/midconvert.conf";
    filelock lock(path + ".lck");
    ASSERT_TRUE(lock.lock());
    dbcfg store;
    ASSERT_TRUE(store.setString("pos", std::to_string(pos)));
    ASSERT_TRUE(store.save(path)) << store.lastError();
    lock.unlock();
}

TEST(CondenserEndToEnd, NothingIsProcessedWhileAConversionIsPendingAndAllOnceItIsConsumed)
{
    const std::string db = "cde2e_pending";
    CondenserInstallation installation(kProgram, kDefinitions, {db});
    ASSERT_TRUE(installation.ok()) << installation.error();
    lsw::StoreOptions options;
    options.deviceIds = {"5"};
    options.days = {20120330};
    options.types = "AFT";
    options.filesPerType = 2;
    options.blocksPerFile = 2;
    options.recordsPerBlock = 10;
    std::string error;
    ASSERT_TRUE(installation.generateStore(options, error)) << error;
    ASSERT_TRUE(installation.ageDataFiles(1000));

    // One listed entry after the converter's position 0.
    const std::string listDirectory = installation.storeDirectory(db) + "/filelist";
    writeFile(listDirectory + "/.keep", "");
    filelist_t* list = filelist_open(listDirectory.c_str(), "dr");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(sqlite3_exec(list->db,
                           "INSERT INTO filelist VALUES('devid_5/20120330/A/0/0.dat', 'MidA1D_20120330', 1, "
                           "1333065600, 0, 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    filelist_close(list);
    writeConvertPosition(listDirectory, 0);

    CondenserProcess& process = installation.start();
    RunLogFollower& log = installation.runLog();
    ASSERT_GE(log.waitForLine([](const std::string& l) { return endsWith(l, "the next pos is 1"); }, 0, 90s), 0)
        << log.text();
    // It waits: a moment later still no table and no read position exists.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(process.running());
    EXPECT_EQ(installation.tablesLike(db, "%"), std::vector<std::string>{});
    EXPECT_FALSE(platform::fileExists(installation.dayDirectory(db, "5", 20120330) + "/read_status/midtable_A"));
    log.refresh();
    EXPECT_FALSE(log.contains("make midle table for db")) << log.text();

    // The converter consumes the entry; the next check lets the cycle run.
    writeConvertPosition(listDirectory, 1);
    ASSERT_GE(log.waitForLine([&](const std::string& l) { return endsWith(l, "no new log to convert in db " + db); },
                              0, 90s),
              0)
        << log.text();
    ASSERT_TRUE(waitUntil([&] { return installation.allSummarised() || !process.running(); }, 120s))
        << installation.unsummarised();
    ASSERT_TRUE(process.running()) << log.text();
    expectSummariesMatchManifest(installation);
    expectBookkeepingMatchesManifest(installation);
    stopWithSigterm(installation, process);
}

}  // namespace
