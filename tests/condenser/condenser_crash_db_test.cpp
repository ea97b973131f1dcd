// The summary builder killed with SIGKILL at chosen stages of a run and started again each time:
// afterwards the summary tables hold every record exactly once and every (kind, file) pair is
// recorded once. Each kill is made to land where it says: a lock in the server holds the builder
// at the statement in question (the first statement of a memory table's fill, an insert into a
// month table inside a conversion transaction, the bookkeeping insert of a conversion, the drop
// of a memory table after its commit), and the test checks that the builder waits there before
// it kills. The stores repeat grouping keys and slots within their files, so the comparison with
// the generated records covers the adding-up of records in the builder too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>

#include "common/logstore/log_store_access.h"
#include "common/runtime/run_log.h"
#include "support/condenser/condenser_installation.h"
#include "support/condenser/summary_expectation.h"
#include "support/log_lines.h"
#include "support/server_global.h"

namespace {

using namespace std::chrono_literals;

const char* const kProgram = TEST_BINARY_DIR "/condenser/condenser";
const char* const kDefinitions = TEST_SOURCE_DIR "/deploy/hx/xml/gwlog.xml";
const char* const kDb = "cdcrash";

std::vector<std::vector<std::string>> rowsOf(RootConnection& connection, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    MYSQL* mysql = connection.handle();
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
        ADD_FAILURE() << sql << ": " << mysql_error(mysql);
        return rows;
    }
    if (MYSQL_RES* result = mysql_store_result(mysql)) {
        unsigned columns = mysql_num_fields(result);
        while (MYSQL_ROW r = mysql_fetch_row(result)) {
            std::vector<std::string> row;
            for (unsigned i = 0; i < columns; ++i)
                row.push_back(r[i] ? r[i] : "");
            rows.push_back(row);
        }
        mysql_free_result(result);
    }
    return rows;
}

// The server thread of the builder's connection while it runs a statement that begins with
// `statement` (other than the asking connection); 0 when there is none.
std::string builderThread(RootConnection& connection, const std::string& statement)
{
    auto rows = rowsOf(connection, "SELECT id FROM information_schema.processlist WHERE id <> CONNECTION_ID() "
                                   "AND info LIKE BINARY '" + statement + "%'");
    return rows.empty() ? "" : rows[0][0];
}

// The file the builder took up, from "make midle table for devid(%s), date(%d), type(%c), fileid(%d)".
struct FileInHand {
    std::string device;
    int day = 0;
    char type = 0;
    int fileId = -1;

    std::string memTable(char kind) const
    {
        char name[128];
        snprintf(name, sizeof name, "Mem_%08d_%03d_%s_%c", day, fileId, device.c_str(), kind);
        return name;
    }
    std::string describe() const { return fileId < 0 ? std::string("none") : memTable(type); }
    std::string bookkeeping() const { return "LogMid_" + device + "_" + std::to_string(day); }
};

bool parseFileInHand(const std::string& line, FileInHand& file)
{
    const size_t at = line.find("make midle table for devid(");
    if (at == std::string::npos)
        return false;
    char device[64] = {0};
    char type = 0;
    if (sscanf(line.c_str() + at, "make midle table for devid(%63[^)]), date(%d), type(%c), fileid(%d)", device,
               &file.day, &type, &file.fileId) != 4)
        return false;
    file.device = device;
    file.type = type;
    return true;
}

class CondenserCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_installation.ok()) << m_installation.error();
        // Some 30000 records of users at work in sessions: records of one file often share their
        // grouping key and slot, so the builder adds them up before the server sees them.
        lsw::StoreOptions options;
        options.deviceIds = {"1", "2"};
        options.days = {20120330, 20120331};
        options.types = "AFT";
        options.filesPerType = 3;
        options.blocksPerFile = 4;
        options.recordsPerBlock = 210;
        options.seed = 4242;
        options.profile = lsw::Profile::Realistic;
        std::string error;
        ASSERT_TRUE(m_installation.generateStore(options, error)) << error;
        ASSERT_TRUE(m_installation.ageDataFiles(1000));
        const std::map<char, uint64_t> shared = recordsSharingARowInTheirFile(m_installation.manifest());
        for (char kind : {'A', 'U', 'F', 'T'})
            EXPECT_GT(shared.count(kind) ? shared.at(kind) : 0u, 100u) << kind;
    }

    // Starts a run and waits until it has begun; the index of its first log line.
    size_t startRun()
    {
        RunLogFollower& log = m_installation.runLog();
        size_t from = log.refresh();
        m_process = &m_installation.start();
        EXPECT_GE(log.waitForLine([](const std::string& l) { return endsWith(l, "make mid table service is starting"); },
                                  from, 60s),
                  0)
            << log.text(from);
        return from;
    }

    // SIGKILL for the run in hand, which must still have work to do.
    void killRun(const std::string& point)
    {
        ASSERT_NE(m_process, nullptr);
        EXPECT_TRUE(m_process->running()) << point << ": the run ended before the kill";
        EXPECT_FALSE(m_installation.allSummarised()) << point << ": the run was over before the kill";
        EXPECT_EQ(m_process->kill(), 128 + SIGKILL) << point;
        m_process = nullptr;
    }

    // Waits until the server has let go of the killed run's connection (it finishes a statement
    // in hand first), so that what the test then sees in the server stays as it is.
    void waitForBuilderConnectionGone(const std::vector<unsigned long>& ours)
    {
        std::string ids = std::to_string(m_installation.server().connectionId());
        for (unsigned long id : ours)
            ids += "," + std::to_string(id);
        EXPECT_TRUE(waitUntil(
            [&] {
                return m_installation.server().scalar(
                           "SELECT COUNT(*) FROM information_schema.processlist WHERE id NOT IN (" + ids +
                           ") AND command <> 'Daemon' AND user <> 'system user'") == "0";
            },
            60s));
    }

    // Holds the run started at `from` at the first statement of a fill: the memory table of a
    // file (of type `type`, when given) is locked while still empty, so the builder's first
    // insert into it waits. The waiting builder's server thread, with file set to the file in
    // hand; "" when no file could be caught so (a fill that was quicker than the lock is passed
    // over for the next file).
    std::string holdFirstFill(size_t from, RootConnection& locker, FileInHand& file, char type = 0)
    {
        RunLogFollower& log = m_installation.runLog();
        std::string thread;
        size_t next = from;
        for (int attempt = 0; attempt < 12 && thread.empty(); ++attempt) {
            const long line = log.waitForLine(
                [&](const std::string& l) { return parseFileInHand(l, file) && (type == 0 || file.type == type); },
                next, 120s);
            if (line < 0)
                return "";
            next = size_t(line) + 1;
            const std::string locked = table(file.memTable(file.type));
            if (!waitUntil([&] { return locker.exec("LOCK TABLES " + locked + " WRITE") == 0; }, 60s, 1ms))
                return "";
            if (locker.scalar("SELECT COUNT(*) FROM " + locked) != "0" ||
                !waitUntil(
                    [&] { return !(thread = builderThread(locker, "insert into " + file.memTable(file.type))).empty(); },
                    10s)) {
                thread.clear();
                locker.exec("UNLOCK TABLES");
            }
        }
        return thread;
    }

    // Where a kill landed, printed at the end of the test.
    void note(const std::string& point, const std::string& evidence)
    {
        m_reports.push_back(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - m_begin).count()) +
                            " ms, " + point + ": " + evidence);
    }

    // The file the run took up last, from the log lines since `from`.
    FileInHand fileInHand(size_t from)
    {
        RunLogFollower& log = m_installation.runLog();
        log.refresh();
        FileInHand file, candidate;
        for (size_t i = from; i < log.lines().size(); ++i)
            if (parseFileInHand(log.lines()[i], candidate))
                file = candidate;
        return file;
    }

    // For failure messages: the end of the run log and what the server is doing.
    std::string diagnostics()
    {
        RunLogFollower& log = m_installation.runLog();
        log.refresh();
        const size_t n = log.lines().size();
        std::string text = "run log (end):\n" + log.text(n > 40 ? n - 40 : 0) + "server:\n";
        for (const auto& row : rowsOf(m_installation.server(),
                                      "SELECT id, command, state, LEFT(info, 100) FROM information_schema.processlist"))
            text += row[0] + " | " + row[1] + " | " + row[2] + " | " + row[3] + "\n";
        return text;
    }

    // The memory tables of the database right now.
    std::string memTables() { return joined(m_installation.tablesLike(kDb, "Mem\\_%")); }

    static std::string joined(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& n : names)
            text += (text.empty() ? "" : " ") + n;
        return text.empty() ? "none" : text;
    }

    std::string table(const std::string& name) const { return "`" + std::string(kDb) + "`.`" + name + "`"; }

    bool recorded(const FileInHand& file, char kind)
    {
        return m_installation.server().scalar("SELECT COUNT(*) FROM " + table(file.bookkeeping()) + " WHERE type = '" +
                                              kind + "' AND time = " + std::to_string(file.fileId)) == "1";
    }

    // The file the read status of the file's day and type names; -1 when there is none.
    int savedFileId(const FileInHand& file) const
    {
        FileStatus status;
        const std::string path = m_installation.dayDirectory(kDb, file.device, file.day) + "/read_status/midtable_" +
                                 std::string(1, file.type);
        return readFileStatus(path.c_str(), status) == 0 ? int(status.fileid) : -1;
    }

    // The last run goes to the end and stops at SIGTERM; then every summary holds each record of
    // the store once and every (kind, file) pair is recorded once.
    // Every summary row equals what the store's records give, and no memory table is left over
    // (leftovers are dropped when their files are taken up again).
    void expectSummariesOfTheStore()
    {
        SummaryTables expected, actual;
        std::string error;
        ASSERT_TRUE(expectedSummaries(m_installation.manifest(), expected, error)) << error;
        ASSERT_TRUE(readSummaryTables(m_installation.server(), m_installation.databases(), actual, error)) << error;
        std::string differences;
        for (const std::string& d : summaryDifferences(expected, actual))
            differences += d + "\n";
        EXPECT_TRUE(differences.empty()) << differences;
        EXPECT_GT(rowCount(expected), 0u);
        EXPECT_EQ(memTables(), "none");
    }

    void finishAndCompare()
    {
        startRun();
        ASSERT_TRUE(waitUntil([&] { return m_installation.allSummarised() || !m_process->running(); }, 180s))
            << m_installation.unsummarised();
        m_process->signal(SIGTERM);
        EXPECT_EQ(m_process->waitExit(15s), 0) << diagnostics();
        for (const std::string& r : m_reports)
            std::cout << "[ kill ] " << r << "\n";

        expectSummariesOfTheStore();
        // 2 devices x 2 days x (A and U, F, T) x 3 files.
        size_t bookkept = 0;
        for (const std::string& t : m_installation.tablesLike(kDb, "LogMid\\_%"))
            bookkept += std::stoul(m_installation.server().scalar("SELECT COUNT(*) FROM " + table(t)));
        EXPECT_EQ(bookkept, 2u * 2u * 4u * 3u);
    }

    CondenserInstallation m_installation{kProgram, kDefinitions, {kDb}};
    CondenserProcess* m_process = nullptr;
    std::vector<std::string> m_reports;
    std::chrono::steady_clock::time_point m_begin = std::chrono::steady_clock::now();
};

// The counters of a summary table, to see whether a transaction left anything in it.
std::string countersQuery(const std::string& table)
{
    return "SELECT CONCAT(COUNT(*), ' rows, ', COALESCE(SUM(recordcount + rejectedcount + viruscount), 0), "
           "' records') FROM " + table;
}

TEST_F(CondenserCrash, SummariesAreExactAfterKillsAtEveryStageOfARun)
{
    RunLogFollower& log = m_installation.runLog();
    RootConnection& server = m_installation.server();
    const std::string month = "MidA1M_20120331";

    // 1. In the first statement of a memory table's fill: the table exists and is empty, nothing
    //    of its file is recorded or saved.
    size_t from = startRun();
    {
        RootConnection locker;
        ASSERT_TRUE(locker.ok());
        FileInHand file;
        const std::string thread = holdFirstFill(from, locker, file);
        ASSERT_FALSE(thread.empty()) << log.text(from);
        const std::string memTable = file.memTable(file.type);
        const std::string point = "in the first statement of the fill of " + memTable;
        killRun(point);
        // The server side of the killed connection gives up the waiting statement; the lock is
        // kept until then, so that the statement cannot get it first.
        server.exec("KILL " + thread);
        waitForBuilderConnectionGone({locker.connectionId()});
        EXPECT_EQ(locker.exec("UNLOCK TABLES"), 0u);
        EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM " + table(memTable)), "0");
        EXPECT_FALSE(recorded(file, file.type));
        EXPECT_LT(savedFileId(file), file.fileId);
        note(point, "memory table empty, nothing recorded or saved");
    }

    // 2. Inside a conversion transaction: a month table is locked, so the builder's insert into it
    //    waits after the day and week tables of the same memory table were filled.
    from = startRun();
    ASSERT_TRUE(waitUntil([&] { return !m_installation.tablesLike(kDb, month).empty(); }, 120s));
    {
        RootConnection locker;
        ASSERT_TRUE(locker.ok());
        ASSERT_EQ(locker.exec("LOCK TABLES " + table(month) + " WRITE"), 0u) << locker.error();
        std::string thread;
        ASSERT_TRUE(waitUntil([&] { return !(thread = builderThread(server, "insert into " + month)).empty(); }, 120s))
            << log.text(from);
        FileInHand file = fileInHand(from);
        ASSERT_EQ(file.type, 'A');
        const std::string point = "inside the conversion transaction of " + file.memTable('A');
        killRun(point);
        server.exec("KILL " + thread);
        waitForBuilderConnectionGone({locker.connectionId()});
        EXPECT_EQ(locker.exec("UNLOCK TABLES"), 0u);
        EXPECT_FALSE(recorded(file, 'A'));
        note(point, "day and week tables filled, insert into " + month + " waiting; rolled back");
    }

    // 3. At the bookkeeping insert of a conversion: the insert into the month table is held as in
    //    2; a second connection then locks the file's bookkeeping table and the first lets the
    //    month table go, so the builder fills it and waits at the bookkeeping insert. Every
    //    summary table of the memory table has been filled in the transaction; none of it stays.
    from = startRun();
    {
        RootConnection monthLocker, bookLocker;
        ASSERT_TRUE(monthLocker.ok() && bookLocker.ok());
        ASSERT_EQ(monthLocker.exec("LOCK TABLES " + table(month) + " WRITE"), 0u) << monthLocker.error();
        ASSERT_TRUE(waitUntil([&] { return !builderThread(server, "insert into " + month).empty(); }, 120s))
            << log.text(from);
        FileInHand file = fileInHand(from);
        ASSERT_EQ(file.type, 'A');
        const std::string monthBefore = monthLocker.scalar(countersQuery(table(month)));
        ASSERT_EQ(bookLocker.exec("LOCK TABLES " + table(file.bookkeeping()) + " WRITE"), 0u) << bookLocker.error();
        EXPECT_EQ(monthLocker.exec("UNLOCK TABLES"), 0u);
        std::string thread;
        ASSERT_TRUE(waitUntil(
            [&] { return !(thread = builderThread(server, "insert into " + file.bookkeeping())).empty(); }, 60s))
            << diagnostics();
        const std::string point = "at the bookkeeping insert of " + file.memTable('A');
        killRun(point);
        server.exec("KILL " + thread);
        waitForBuilderConnectionGone({monthLocker.connectionId(), bookLocker.connectionId()});
        EXPECT_EQ(bookLocker.exec("UNLOCK TABLES"), 0u);
        EXPECT_FALSE(recorded(file, 'A'));
        EXPECT_EQ(server.scalar(countersQuery(table(month))), monthBefore);
        note(point, "day, week and month tables filled, bookkeeping insert waiting; rolled back (" + month + ": " +
                        monthBefore + ")");
    }

    // 4. Between the commit and the drop of a memory table: a reader of the memory table holds
    //    it open, so the builder's drop waits. Memory tables left over by earlier kills are
    //    passed over: the builder drops those first when it takes their files up again.
    const std::vector<std::string> leftovers = m_installation.tablesLike(kDb, "Mem\\_%");
    from = startRun();
    {
        RootConnection holder;
        ASSERT_TRUE(holder.ok());
        FileInHand file;
        bool holding = false;
        size_t next = from;
        for (int attempt = 0; attempt < 20 && !holding; ++attempt) {
            const long line = log.waitForLine(
                [&](const std::string& l) { return parseFileInHand(l, file) && (file.type == 'F' || file.type == 'T'); },
                next, 120s);
            ASSERT_GE(line, 0) << log.text(from);
            next = size_t(line) + 1;
            if (std::find(leftovers.begin(), leftovers.end(), file.memTable(file.type)) != leftovers.end())
                continue;
            const std::string select = "SELECT COUNT(*) FROM " + table(file.memTable(file.type));
            // Wait for the table to exist, then keep it open in a transaction. A file whose
            // conversion is over before the table was seen is passed over.
            const std::string done = "convert memtable " + file.memTable(file.type) + " ok!";
            bool opened = false;
            ASSERT_TRUE(waitUntil(
                [&] {
                    opened = holder.exec(select) == 0;
                    log.refresh();
                    return opened || log.contains(done, next);
                },
                120s, 1ms));
            if (!opened)
                continue;
            holding = holder.exec("START TRANSACTION") == 0 && holder.exec(select) == 0;
            if (!holding)
                holder.exec("ROLLBACK");
        }
        ASSERT_TRUE(holding);
        const std::string memTable = file.memTable(file.type);
        ASSERT_GE(log.waitForLine([&](const std::string& l) { return endsWith(l, "convert memtable " + memTable + " ok!"); },
                                  next, 120s),
                  0)
            << log.text(from);
        std::string thread;
        ASSERT_TRUE(waitUntil([&] { return !(thread = builderThread(server, "drop table " + memTable)).empty(); }, 60s));
        const std::string point = "between the commit and the drop of " + memTable;
        killRun(point);
        server.exec("KILL " + thread);
        waitForBuilderConnectionGone({holder.connectionId()});
        holder.exec("ROLLBACK");
        EXPECT_TRUE(recorded(file, file.type));
        EXPECT_EQ(joined(m_installation.tablesLike(kDb, memTable)), memTable);
        note(point, "recorded as converted, memory table left over");
    }

    finishAndCompare();
}

}  // namespace

namespace {

// A stop signal is obeyed at the next poll of the running flag: during a fill the file is left
// for later, neither converted nor recorded nor saved; during a conversion the memory table in
// hand is finished and the next one is not begun, so after a restart only the kinds not yet
// recorded are converted.
TEST_F(CondenserCrash, StopSignalsEndARunWithStatusZeroAndARestartConvertsOnlyTheKindsLeft)
{
    RunLogFollower& log = m_installation.runLog();

    // SIGTERM while an A file's memory tables are filled: the first statement (kind A) is held
    // until the signal has arrived; the fill of kind U then is not sent and the file fails.
    size_t from = startRun();
    FileInHand filled;
    {
        RootConnection locker;
        ASSERT_TRUE(locker.ok());
        ASSERT_FALSE(holdFirstFill(from, locker, filled, 'A').empty()) << log.text(from);
        m_process->signal(SIGTERM);
        ASSERT_GE(log.waitForLine([](const std::string& l) { return endsWith(l, "Recv signal:15 ... "); }, from, 60s),
                  0);
        EXPECT_EQ(locker.exec("UNLOCK TABLES"), 0u);
    }
    EXPECT_EQ(m_process->waitExit(15s), 0) << log.text(from);
    log.refresh();
    EXPECT_TRUE(hasLogLine(log.text(from), LOG_ERROR, "MakeMemTable failed")) << log.text(from);
    EXPECT_FALSE(log.contains("convert memtable " + filled.memTable('A'), from));
    EXPECT_FALSE(recorded(filled, 'A'));
    EXPECT_FALSE(recorded(filled, 'U'));
    EXPECT_LT(savedFileId(filled), filled.fileId);

    // SIGINT while the A memory table of a file is being converted: its month table is locked,
    // so the conversion waits inside its transaction until the signal has arrived.
    from = startRun();
    const std::string month = "MidA1M_20120331";
    ASSERT_TRUE(waitUntil([&] { return !m_installation.tablesLike(kDb, month).empty(); }, 120s));
    FileInHand file;
    {
        RootConnection locker;
        ASSERT_TRUE(locker.ok());
        ASSERT_EQ(locker.exec("LOCK TABLES " + table(month) + " WRITE"), 0u) << locker.error();
        ASSERT_TRUE(waitUntil([&] { return !builderThread(m_installation.server(), "insert into " + month).empty(); },
                              120s))
            << log.text(from);
        file = fileInHand(from);
        ASSERT_EQ(file.type, 'A');
        m_process->signal(SIGINT);
        ASSERT_GE(log.waitForLine([](const std::string& l) { return endsWith(l, "Recv signal:2 ... "); }, from, 60s), 0);
        EXPECT_EQ(locker.exec("UNLOCK TABLES"), 0u);
    }
    EXPECT_EQ(m_process->waitExit(15s), 0) << log.text(from);
    log.refresh();
    EXPECT_TRUE(log.contains("convert memtable " + file.memTable('A') + " ok!", from));
    EXPECT_FALSE(log.contains("convert memtable " + file.memTable('U') + " ok!", from));
    EXPECT_TRUE(recorded(file, 'A'));
    EXPECT_FALSE(recorded(file, 'U'));

    // The restart converts only U of that file, and finishes the store.
    from = startRun();
    ASSERT_TRUE(waitUntil([&] { return m_installation.allSummarised() || !m_process->running(); }, 180s))
        << m_installation.unsummarised();
    log.refresh();
    EXPECT_TRUE(log.contains("convert memtable " + file.memTable('U') + " ok!", from));
    EXPECT_FALSE(log.contains("convert memtable " + file.memTable('A') + " ok!", from));
    EXPECT_TRUE(log.contains(file.memTable('A') + " not need to make", from));
    m_process->signal(SIGTERM);
    EXPECT_EQ(m_process->waitExit(15s), 0) << diagnostics();
    EXPECT_TRUE(processesRunning(m_installation.programPath()).empty());

    expectSummariesOfTheStore();
}

}  // namespace
namespace {

// A stop signal may arrive while the builder writes a run-log line, which it does all the time
// with trace lines on. Here every A file is already recorded as converted for kind A, so each
// record of it gives a trace line "... not need to make": the signal lands in such a burst.
TEST_F(CondenserCrash, AStopSignalWhileTraceLinesAreWrittenEndsTheRun)
{
    RootConnection& server = m_installation.server();
    for (const char* device : {"1", "2"})
        for (int day : {20120330, 20120331}) {
            const std::string table = "`" + std::string(kDb) + "`.`LogMid_" + device + "_" + std::to_string(day) + "`";
            ASSERT_EQ(server.exec("create table " + table +
                                  "(type char not null, time int unsigned default 0,begin int unsigned default 0, "
                                  "end int unsigned default 0,primary key(type, time, begin, end))engine=innodb"),
                      0u)
                << server.error();
            for (int file = 0; file < 3; ++file)
                ASSERT_EQ(server.exec("insert into " + table + " value('A', " + std::to_string(file) + ", 0, 0)"), 0u);
        }

    RunLogFollower& log = m_installation.runLog();
    for (int trial = 0; trial < 6; ++trial) {
        size_t from = startRun();
        ASSERT_GE(log.waitForLine([](const std::string& l) { return endsWith(l, "_A not need to make"); }, from, 120s),
                  0)
            << log.text(from);
        m_process->signal(SIGTERM);
        ASSERT_EQ(m_process->waitExit(15s), 0) << "trial " << trial << "\n" << diagnostics();
        log.refresh();
        EXPECT_TRUE(log.contains("Recv signal:15 ... ", from));
    }
}

}  // namespace

namespace {

// SIGKILL between two statements of one memory-table fill. The server's packet limit is made
// small, so the rows of a run of files take many statements. A lock on the memory table, taken
// before the fill begins, holds back the first statement; the builder is then stopped
// (SIGSTOP), the lock given up, and the server runs the statement it already has. The kill
// lands with part of the rows in the table and nothing recorded; the restart drops the
// half-filled table and fills it anew, and every summary holds each record once.
TEST_F(CondenserCrash, KillBetweenTwoStatementsOfAFillCountsNothingTwice)
{
    ServerGlobal packet("max_allowed_packet", "4096");
    ASSERT_TRUE(packet.ok());
    RunLogFollower& log = m_installation.runLog();
    size_t from = startRun();
    FileInHand file;
    RootConnection locker;
    ASSERT_TRUE(locker.ok());
    const std::string thread = holdFirstFill(from, locker, file);
    ASSERT_FALSE(thread.empty()) << log.text(from);
    const std::string memTable = table(file.memTable(file.type));
    m_process->signal(SIGSTOP);
    EXPECT_EQ(locker.exec("UNLOCK TABLES"), 0u);
    // The statement the server had goes through; the stopped builder sends no other.
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_installation.server().scalar("SELECT command FROM information_schema.processlist WHERE id = " +
                                                  thread) == "Sleep";
        },
        60s));
    const std::string rows = locker.scalar("SELECT COUNT(*) FROM " + memTable);
    const std::string point = "between two statements of the fill of " + file.memTable(file.type);
    killRun(point);
    waitForBuilderConnectionGone({locker.connectionId()});
    EXPECT_NE(rows, "0");
    EXPECT_EQ(locker.scalar("SELECT COUNT(*) FROM " + memTable), rows);
    EXPECT_FALSE(recorded(file, file.type));
    note(point, rows + " rows in the table, nothing recorded");

    finishAndCompare();
}

}  // namespace
