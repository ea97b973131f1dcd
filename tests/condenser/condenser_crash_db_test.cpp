// The summary builder killed with SIGKILL at chosen stages of a run and started again each time:
// afterwards the summary tables hold every record exactly once. Two stages are reached for sure
// by holding a lock in the server that stops the builder there: inside a conversion transaction
// (an insert into a month table waits) and between the commit and the drop of a memory table (the
// drop waits). The others follow the run log or a short delay, and the test prints where each
// kill landed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "support/condenser/condenser_installation.h"
#include "support/condenser/summary_expectation.h"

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
        // Some 30000 records: a whole run takes several seconds, so every kill lands mid-run.
        lsw::StoreOptions options;
        options.deviceIds = {"1", "2"};
        options.days = {20120330, 20120331};
        options.types = "AFT";
        options.filesPerType = 3;
        options.blocksPerFile = 4;
        options.recordsPerBlock = 210;
        options.seed = 4242;
        std::string error;
        ASSERT_TRUE(m_installation.generateStore(options, error)) << error;
        ASSERT_TRUE(m_installation.ageDataFiles(1000));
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

    // A run killed a fixed time after its start, wherever it then is.
    void killAfter(std::chrono::milliseconds delay)
    {
        const std::string point = std::to_string(delay.count()) + " ms after the start";
        size_t from = startRun();
        std::this_thread::sleep_for(delay);
        killRun(point);
        waitForBuilderConnectionGone({});
        note(point, true, "file in hand: " + fileInHand(from).describe() + ", memory tables: " + memTables());
    }

    void note(const std::string& point, bool hit, const std::string& evidence)
    {
        RunLogFollower& log = m_installation.runLog();
        log.refresh();
        m_reports.push_back(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - m_begin).count()) +
                            " ms, " + point + ": " + (hit ? "hit" : "not hit") + " (" + evidence + "); last log line: " +
                            (log.lines().empty() ? std::string("-") : log.lines().back()));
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

    bool recorded(const FileInHand& file, char kind)
    {
        return m_installation.server().scalar("SELECT COUNT(*) FROM `" + std::string(kDb) + "`.`" +
                                              file.bookkeeping() + "` WHERE type = '" + kind +
                                              "' AND time = " + std::to_string(file.fileId)) == "1";
    }

    CondenserInstallation m_installation{kProgram, kDefinitions, {kDb}};
    CondenserProcess* m_process = nullptr;
    std::vector<std::string> m_reports;
    std::chrono::steady_clock::time_point m_begin = std::chrono::steady_clock::now();
};

TEST_F(CondenserCrash, SummariesAreExactAfterKillsAtEveryStageOfARun)
{
    RunLogFollower& log = m_installation.runLog();
    auto convertedLine = [](const std::string& l) {
        return l.find("convert memtable ") != std::string::npos && endsWith(l, " ok!");
    };

    // 1. Short delays after the start: during start-up and during the first full pass.
    killAfter(50ms);
    killAfter(300ms);

    // 2. As soon as a conversion is reported: committed, its memory table maybe not yet dropped.
    size_t from = startRun();
    long line = log.waitForLine(convertedLine, from, 120s);
    ASSERT_GE(line, 0) << log.text(from);
    {
        const std::string point = "right after a \"convert memtable ... ok!\" line";
        killRun(point);
        waitForBuilderConnectionGone({});
        const std::string& text = log.lines()[size_t(line)];
        const size_t at = text.find("Mem_");
        const std::string table = text.substr(at, text.size() - 4 - at);
        const bool left = !m_installation.tablesLike(kDb, table).empty();
        note(point, left, table + (left ? " committed, not yet dropped" : " was already dropped"));
    }

    // 3. Right after the third "read N bytes ok" (N > 0) of a run: while the records of a file
    //    are folded into its memory tables.
    from = startRun();
    int reads = 0;
    line = log.waitForLine(
        [&](const std::string& l) {
            return l.find("read ") != std::string::npos && endsWith(l, " bytes ok") &&
                   l.find("read 0 bytes") == std::string::npos && ++reads == 3;
        },
        from, 120s);
    ASSERT_GE(line, 0) << log.text(from);
    {
        const std::string point = "right after the third \"read N bytes ok\" line";
        killRun(point);
        waitForBuilderConnectionGone({});
        FileInHand file = fileInHand(from);
        const char kind = file.type;
        const bool filling = !m_installation.tablesLike(kDb, file.memTable(kind)).empty() && !recorded(file, kind);
        note(point, filling, file.memTable(kind) + (filling ? " being filled" : " not being filled"));
    }

    // 4. Inside a conversion transaction: a month table is locked, so the builder's insert into it
    //    waits after the day and week tables of the same memory table were filled.
    from = startRun();
    const std::string month = "MidA1M_20120331";
    ASSERT_TRUE(waitUntil([&] { return !m_installation.tablesLike(kDb, month).empty(); }, 120s));
    {
        RootConnection locker;
        ASSERT_TRUE(locker.ok());
        ASSERT_EQ(locker.exec("LOCK TABLES `" + std::string(kDb) + "`.`" + month + "` WRITE"), 0u) << locker.error();
        std::string thread;
        ASSERT_TRUE(waitUntil(
            [&] { return !(thread = builderThread(m_installation.server(), "insert into " + month)).empty(); }, 120s))
            << log.text(from);
        FileInHand file = fileInHand(from);
        ASSERT_EQ(file.type, 'A');
        const std::string point = "inside the conversion transaction of " + file.memTable('A');
        killRun(point);
        // The server side of the killed connection gives up its statement and rolls back; the
        // lock is kept until that is over, so that the waiting statement cannot get it first.
        m_installation.server().exec("KILL " + thread);
        waitForBuilderConnectionGone({locker.connectionId()});
        EXPECT_EQ(locker.exec("UNLOCK TABLES"), 0u);
        const bool rolledBack = !recorded(file, 'A');
        EXPECT_TRUE(rolledBack);
        note(point, rolledBack, "day and week tables filled, insert into " + month + " waiting; rolled back");
    }

    // 5. Between the commit and the drop of a memory table: a reader of the memory table holds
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
            line = log.waitForLine(
                [&](const std::string& l) { return parseFileInHand(l, file) && (file.type == 'F' || file.type == 'T'); },
                next, 120s);
            ASSERT_GE(line, 0) << log.text(from);
            next = size_t(line) + 1;
            if (std::find(leftovers.begin(), leftovers.end(), file.memTable(file.type)) != leftovers.end())
                continue;
            const std::string select = "SELECT COUNT(*) FROM `" + std::string(kDb) + "`.`" + file.memTable(file.type) + "`";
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
        const std::string table = file.memTable(file.type);
        ASSERT_GE(log.waitForLine([&](const std::string& l) { return endsWith(l, "convert memtable " + table + " ok!"); },
                                  next, 120s),
                  0)
            << log.text(from);
        std::string thread;
        ASSERT_TRUE(waitUntil(
            [&] { return !(thread = builderThread(m_installation.server(), "drop table " + table)).empty(); }, 60s));
        const std::string point = "between the commit and the drop of " + table;
        killRun(point);
        m_installation.server().exec("KILL " + thread);
        waitForBuilderConnectionGone({holder.connectionId()});
        holder.exec("ROLLBACK");
        const bool isRecorded = recorded(file, file.type);
        const std::string leftOver = joined(m_installation.tablesLike(kDb, table));
        const bool between = isRecorded && leftOver != "none";
        EXPECT_TRUE(between) << "recorded: " << isRecorded << ", left over: " << leftOver;
        note(point, between, "recorded as converted, memory table left over");
    }

    // The last run goes to the end and stops at SIGTERM.
    from = startRun();
    ASSERT_TRUE(waitUntil([&] { return m_installation.allSummarised() || !m_process->running(); }, 180s))
        << m_installation.unsummarised();
    m_process->signal(SIGTERM);
    EXPECT_EQ(m_process->waitExit(15s), 0) << diagnostics();

    for (const std::string& r : m_reports)
        std::cout << "[ kill ] " << r << "\n";

    SummaryTables expected, actual;
    std::string error;
    ASSERT_TRUE(expectedSummaries(m_installation.manifest(), expected, error)) << error;
    ASSERT_TRUE(readSummaryTables(m_installation.server(), m_installation.databases(), actual, error)) << error;
    std::string differences;
    for (const std::string& d : summaryDifferences(expected, actual))
        differences += d + "\n";
    EXPECT_TRUE(differences.empty()) << differences;
    EXPECT_GT(rowCount(expected), 0u);
    // Leftover memory tables were all dropped when their files were taken up again.
    EXPECT_EQ(memTables(), "none");
    // Each (kind, file) is recorded once: 2 devices x 2 days x (A and U, F, T) x 3 files.
    size_t bookkept = 0;
    for (const std::string& t : m_installation.tablesLike(kDb, "LogMid\\_%"))
        bookkept += std::stoul(m_installation.server().scalar("SELECT COUNT(*) FROM `" + std::string(kDb) + "`.`" + t + "`"));
    EXPECT_EQ(bookkept, 2u * 2u * 4u * 3u);
}

}  // namespace

namespace {

// A stop signal is obeyed at the next poll of the running flag: during aggregation the file is
// left for later; during a conversion the memory table in hand is finished and the next one is
// not begun, so after a restart only the kinds not yet recorded are converted.
TEST_F(CondenserCrash, StopSignalsEndARunWithStatusZeroAndARestartConvertsOnlyTheKindsLeft)
{
    RunLogFollower& log = m_installation.runLog();

    // SIGTERM while the records of a file are being folded into its memory tables.
    size_t from = startRun();
    ASSERT_GE(log.waitForLine(
                  [](const std::string& l) {
                      return l.find("read ") != std::string::npos && endsWith(l, " bytes ok") &&
                             l.find("read 0 bytes") == std::string::npos;
                  },
                  from, 120s),
              0)
        << log.text(from);
    m_process->signal(SIGTERM);
    EXPECT_EQ(m_process->waitExit(15s), 0) << log.text(from);
    log.refresh();
    EXPECT_TRUE(log.contains("Recv signal:15 ... ", from));

    // SIGINT while the A memory table of a file is being converted: its month table is locked,
    // so the conversion waits inside its transaction until the signal has arrived.
    from = startRun();
    const std::string month = "MidA1M_20120331";
    ASSERT_TRUE(waitUntil([&] { return !m_installation.tablesLike(kDb, month).empty(); }, 120s));
    FileInHand file;
    {
        RootConnection locker;
        ASSERT_TRUE(locker.ok());
        ASSERT_EQ(locker.exec("LOCK TABLES `" + std::string(kDb) + "`.`" + month + "` WRITE"), 0u) << locker.error();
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

    SummaryTables expected, actual;
    std::string error;
    ASSERT_TRUE(expectedSummaries(m_installation.manifest(), expected, error)) << error;
    ASSERT_TRUE(readSummaryTables(m_installation.server(), m_installation.databases(), actual, error)) << error;
    std::string differences;
    for (const std::string& d : summaryDifferences(expected, actual))
        differences += d + "\n";
    EXPECT_TRUE(differences.empty()) << differences;
    EXPECT_EQ(memTables(), "none");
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
