#pragma once
// A CMidTable wired to a scratch database of the test server, ready to run the per-file pipeline
// on one data file, and able to fail or "crash" at a chosen statement: a crash throws
// SimulatedCrash before the statement reaches the server (or right after the server ran it), so
// that destroying the object closes the connection (the server rolls back an open transaction)
// just as the end of the process would.
#include <climits>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/mysql/mysql_disk_guard.h"
#include "condenser/mid_table.h"
#include "condenser/mid_table_reader.h"
#include "condenser/mysql_base.h"
#include "common/runtime/running_flag.h"
#include "support/condenser/condenser_settings.h"
#include "support/fake_env.h"
#include "support/mysql_test_server.h"

struct SimulatedCrash : std::runtime_error {
    SimulatedCrash(const char* when, const std::string& statement)
        : std::runtime_error(std::string("crash ") + when + ": " + statement)
    {
    }
};

class PipelineMidTable : public CMidTable {
public:
    PipelineMidTable(const std::string& database, const std::string& xmlPath, int upgradeDate = 19700101)
    {
        const MysqlTestServer& server = mysqlTestServer();
        const DbConnectionSettings settings = testServerSettings(database);
        m_settings = settings;
        m_mysql = std::make_unique<CMysqlBase>(settings);
        m_curDatabase = database;
        m_mysqlDataDir = server.dataDir;
        m_xmlPath = xmlPath;
        m_upgradeDate = upgradeDate;
        if (!m_recordBuffer.allocate() || !AllocBlockBuffers())
            throw std::bad_alloc();
        // The disk of the log data always has room here; the guard itself is tested elsewhere.
        m_env.onDiskQuery = [](const std::string&, platform::DiskSpace& space) {
            space.availableToCaller = space.totalFree = space.total = uint64_t(1) << 40;
            return true;
        };
        m_diskGuard = std::make_unique<MysqlDiskGuard>(server.dataDir, MysqlDiskGuard::Style::Condenser);
    }

    // Puts the pipeline on data file fileId of (device, type, day).
    void setFile(const std::string& devicePath, const std::string& devId, char type, int day, int fileId)
    {
        m_curDevPath = devicePath;
        m_curDevId = devId;
        m_curReader = GetReader(devicePath, type);
        if (!m_curReader)
            throw std::runtime_error("no reader for " + devicePath);
        m_curReader->SwitchDay(day);
        m_curFileId = fileId;
    }

    // The whole per-file pipeline: memory tables, aggregation, conversion, position.
    bool processFile() { return MakeMidTableForFile(); }

    using CMidTable::Convert;
    using CMidTable::ConvertMemTable;
    using CMidTable::CreateMemTable;
    using CMidTable::GetMemTableNameList;
    using CMidTable::MakeMemTable;

    const std::vector<std::string>& memTableNames() const { return m_memTableNames; }
    // The statements that went to the server, in order.
    const std::vector<std::string>& sent() const { return m_sent; }
    // Those of them that filled memory tables.
    std::vector<std::string> fillStatements() const
    {
        std::vector<std::string> fills;
        for (const std::string& s : m_sent)
            if (s.find("insert into Mem_") != std::string::npos)
                fills.push_back(s);
        return fills;
    }
    // Files that share memory tables bring at most this many record bytes together.
    void limitRunBytes(uint64_t bytes) { m_runByteLimit = bytes; }
    // Statements that fill the memory tables take at most this many bytes (but always one row).
    void limitFillStatements(size_t bytes) { m_fillStatementCap = bytes; }
    CMidtableReader* reader() const { return m_curReader; }

    // Statements containing pattern fail (without reaching the server) the next `times` times.
    void failStatements(std::string pattern, int times = INT_MAX)
    {
        m_failPattern = std::move(pattern);
        m_failTimes = times;
    }
    // The occurrence-th statement (from now on) containing pattern is followed by a stop
    // request, as if the stop signal came while the server ran it.
    void stopAfter(std::string pattern, int occurrence = 1)
    {
        m_stopPattern = std::move(pattern);
        m_stopCountdown = occurrence;
    }
    // The occurrence-th statement (from now on) containing pattern throws SimulatedCrash.
    void crashAt(std::string pattern, int occurrence = 1)
    {
        m_crashPattern = std::move(pattern);
        m_crashCountdown = occurrence;
    }
    // The occurrence-th statement (from now on) containing pattern runs in the server, then
    // throws SimulatedCrash: the process ends as soon as the statement is done.
    void crashAfter(std::string pattern, int occurrence = 1)
    {
        m_crashAfterPattern = std::move(pattern);
        m_crashAfterCountdown = occurrence;
    }
    // After the first statement (from now on) containing pattern has run, action runs.
    void afterStatement(std::string pattern, std::function<void()> action)
    {
        m_afterPattern = std::move(pattern);
        m_afterAction = std::move(action);
    }
    // A stop is requested when the file at path is opened (as the fill of a data file opens
    // it), so it arrives while the first read of the file is under way.
    void stopWhenOpened(const std::string& path)
    {
        m_env.onOpen = [path](const char* opened, const char* mode) {
            if (path == opened)
                requestStop();
            return platform::systemEnv().openFile(opened, mode);
        };
    }

protected:
    int Execute(const char* statement) override
    {
        std::string text(statement);
        if (!m_crashPattern.empty() && text.find(m_crashPattern) != std::string::npos && --m_crashCountdown == 0) {
            m_crashPattern.clear();
            throw SimulatedCrash("before", text);
        }
        const bool crashAfter = !m_crashAfterPattern.empty() && text.find(m_crashAfterPattern) != std::string::npos &&
                                --m_crashAfterCountdown == 0;
        const bool after = !m_afterPattern.empty() && text.find(m_afterPattern) != std::string::npos;
        if (!m_failPattern.empty() && m_failTimes > 0 && text.find(m_failPattern) != std::string::npos) {
            --m_failTimes;
            return -1;
        }
        const bool stop =
            !m_stopPattern.empty() && text.find(m_stopPattern) != std::string::npos && --m_stopCountdown == 0;
        m_sent.push_back(std::move(text));
        int rc = CMidTable::Execute(statement);
        if (stop) {
            m_stopPattern.clear();
            requestStop();
        }
        if (after) {
            m_afterPattern.clear();
            m_afterAction();
        }
        if (crashAfter) {
            m_crashAfterPattern.clear();
            throw SimulatedCrash("after", m_sent.back());
        }
        return rc;
    }

private:
    FakeEnv m_env;  // installed for the object's life: pipelines are made and dropped one at a time
    std::string m_failPattern;
    int m_failTimes = 0;
    std::string m_crashPattern;
    int m_crashCountdown = 0;
    std::string m_crashAfterPattern;
    int m_crashAfterCountdown = 0;
    std::string m_afterPattern;
    std::function<void()> m_afterAction;
    std::string m_stopPattern;
    int m_stopCountdown = 0;
    std::vector<std::string> m_sent;
};
